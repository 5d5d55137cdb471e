#pragma once
// I24: a signed 24-bit integer (a pool tick), carried as its 24-bit two's-complement
// pattern: patterns 0x800000 to 0xFFFFFF are the values -8388608 to -1.
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "kvq/base/panic.hpp"

namespace kvq::wideint {

class I24 {
 public:
  static constexpr std::int32_t MIN_VALUE = -(1 << 23);
  static constexpr std::int32_t MAX_VALUE = (1 << 23) - 1;

  constexpr I24() noexcept = default;
  // The value must lie in [MIN_VALUE, MAX_VALUE]; anything else is a programming error.
  constexpr explicit I24(std::int32_t value) : value_(value) {
    if (value < MIN_VALUE || value > MAX_VALUE) kvq::panic("I24 value out of range");
  }

  static constexpr std::optional<I24> try_from(std::int64_t value) noexcept {
    if (value < MIN_VALUE || value > MAX_VALUE) return std::nullopt;
    return I24(InRange{}, static_cast<std::int32_t>(value));
  }
  // Reads the low 24 bits of `pattern` as a two's-complement value.
  static constexpr I24 from_pattern(std::uint32_t pattern) noexcept {
    // Bit 23 moved to the sign bit and shifted back arithmetically extends the sign.
    return I24(InRange{}, static_cast<std::int32_t>(pattern << 8) >> 8);
  }

  constexpr std::int32_t value() const noexcept { return value_; }
  constexpr std::uint32_t pattern() const noexcept { return static_cast<std::uint32_t>(value_) & 0xFFFFFF; }

  friend constexpr bool operator==(const I24&, const I24&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const I24&, const I24&) noexcept = default;

 private:
  // For values already known to be in range: no check that could panic.
  struct InRange {};
  constexpr I24(InRange, std::int32_t value) noexcept : value_(value) {}

  std::int32_t value_ = 0;
};

std::ostream& operator<<(std::ostream& out, I24 value);

}  // namespace kvq::wideint

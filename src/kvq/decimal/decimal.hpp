#pragma once
// The optional fixed-point decimal: ±m / 10^s with a 96-bit mantissa m and a scale
// s of 0..28, or the absent value NaN. A 16-byte value type that never allocates.
//
// Arithmetic never fails: an absent operand, an overflow or a division by zero
// gives NaN. Results with more than 28 fraction digits, or whose mantissa does not
// fit 96 bits, are rounded half to even at the largest scale that fits.
// Comparisons are numeric (1.0 == 1.00) and false whenever a side is NaN, except
// `!=`, which is then true.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kvq/base/expects.hpp"
#include "kvq/decimal/decimal_error.hpp"

namespace kvq::decimal {

using u128 = unsigned __int128;

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;
  static constexpr u128 kMaxMantissa = (u128{1} << 96) - 1;

  constexpr Decimal() noexcept = default;  // 0
  constexpr explicit Decimal(std::int64_t value) noexcept
      : lo_(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value)),
        flags_(value < 0 ? kNegative : 0) {}
  static constexpr Decimal nan() noexcept {
    Decimal d;
    d.flags_ = kAbsent;
    return d;
  }
  static constexpr Decimal from_parts(u128 mantissa, std::uint32_t scale, bool negative) KVQ_NOEXCEPT_UNLESS_CHECKED {
    KVQ_EXPECTS(mantissa <= kMaxMantissa && scale <= kMaxScale);
    Decimal d;
    d.lo_ = static_cast<std::uint64_t>(mantissa);
    d.hi_ = static_cast<std::uint32_t>(mantissa >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.flags_ = negative ? kNegative : 0;
    return d;
  }
  static Decimal from_u64(std::uint64_t value) noexcept { return from_parts(value, 0, false); }

  // "nan" in any letter case gives NaN; otherwise `decimal_parse`, retried once
  // with every "_" removed.
  static std::expected<Decimal, DecimalError> from_str(std::string_view text);
  // The nearest decimal within the double's own precision (through its shortest
  // text: 0.1 gives 0.1); NaN for NaN, infinities and magnitudes beyond 96 bits.
  static Decimal from_f64(double value) noexcept;
  // Mantissa 2^96 - 1 with the given scale; scales above 28 are refused.
  static std::expected<Decimal, DecimalError> max_with_scale(std::uint32_t scale);

  constexpr bool is_nan() const noexcept { return flags_ & kAbsent; }
  constexpr bool is_negative() const noexcept { return flags_ & kNegative; }
  constexpr std::uint32_t scale() const noexcept { return scale_; }
  constexpr u128 mantissa() const noexcept { return u128{hi_} << 64 | lo_; }
  bool is_zero() const noexcept { return !is_nan() && lo_ == 0 && hi_ == 0; }
  bool is_integer() const noexcept;
  // Same mantissa, scale and sign (or both NaN): 1.50 and 1.5 are not identical.
  bool identical(const Decimal& other) const noexcept {
    return lo_ == other.lo_ && hi_ == other.hi_ && scale_ == other.scale_ && flags_ == other.flags_;
  }

  std::string to_string() const;     // "NaN", or digits with exactly `scale` fraction digits
  std::string debug_string() const;  // "NaN" or "Normal(1.50)"

  double to_f64() const;                              // NaN for NaN, else the nearest double
  double to_f64_scaled(std::uint8_t decimals) const;  // self / 10^decimals as a double
  std::expected<u128, DecimalToU128Error> to_u128() const;

  Decimal normalized() const noexcept;  // trailing fraction zeros removed
  Decimal abs() const noexcept;
  Decimal operator-() const noexcept;

 private:
  static constexpr std::uint8_t kNegative = 1, kAbsent = 2;
  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  std::uint8_t flags_ = 0;
};

static_assert(sizeof(Decimal) == 16);

// The 96-bit parse: the plain form (sign, digits, one point, "_" after a digit),
// then the scientific form on failure. Never yields NaN.
std::expected<Decimal, DecimalError> decimal_parse(std::string_view text);

Decimal operator+(const Decimal& a, const Decimal& b) noexcept;
Decimal operator-(const Decimal& a, const Decimal& b) noexcept;
Decimal operator*(const Decimal& a, const Decimal& b) noexcept;
Decimal operator/(const Decimal& a, const Decimal& b) noexcept;

std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;
inline bool operator==(const Decimal& a, const Decimal& b) noexcept { return (a <=> b) == 0; }

// Both return the first argument when the two are numerically equal; NaN when
// either is NaN.
Decimal min(const Decimal& a, const Decimal& b) noexcept;
Decimal max(const Decimal& a, const Decimal& b) noexcept;

std::vector<double> decimals_to_f64(const std::vector<Decimal>& values);

}  // namespace kvq::decimal

template <>
struct fmt::formatter<kvq::decimal::Decimal> : fmt::formatter<std::string_view> {
  auto format(const kvq::decimal::Decimal& d, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
  }
};

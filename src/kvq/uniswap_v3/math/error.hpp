#pragma once
// Error: what a pool operation reports when it fails: either one of the pool's short
// require texts ("T", "R", ...) or a MathError from the arithmetic beneath it. The
// message is the text a rolled-back transaction shows.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/uniswap_v3/math/math_error.hpp"

namespace kvq::uniswap_v3 {

// The short require texts: the math's, then the pool's own checks.
namespace require {
inline constexpr std::string_view TICK_OUT_OF_RANGE = "T";
inline constexpr std::string_view PRICE_OUT_OF_RANGE = "R";
inline constexpr std::string_view AMOUNT_SPECIFIED = "AS";
inline constexpr std::string_view LOCKED = "LOK";
inline constexpr std::string_view SQRT_PRICE_LIMIT = "SPL";
inline constexpr std::string_view TICK_LOWER_UPPER = "TLU";
inline constexpr std::string_view TICK_LOWER_MIN = "TLM";
inline constexpr std::string_view TICK_UPPER_MAX = "TUM";
inline constexpr std::string_view LIQUIDITY_OVERFLOW = "LO";
inline constexpr std::string_view LIQUIDITY_SUB = "LS";
inline constexpr std::string_view LIQUIDITY_ADD = "LA";
}  // namespace require

// What the pool refused, in words, for a require text of `require` (as the build's own
// texts say it, before the text): a reader of a refusal is not expected to know the
// codes. None for any other text, which says what it is itself.
std::optional<std::string> require_words(std::string_view text);

class Error {
 public:
  constexpr Error(MathError error) noexcept : cause_(error) {}  // NOLINT: every MathError is one
  // `text` must outlive the error (the texts in `require` do).
  static constexpr Error require_failed(std::string_view text) noexcept { return Error(text); }

  // The MathError behind this error, if it came from the arithmetic.
  constexpr const MathError* math_error() const noexcept { return std::get_if<MathError>(&cause_); }
  std::string message() const;

  friend constexpr bool operator==(const Error&, const Error&) noexcept = default;

 private:
  constexpr explicit Error(std::string_view require_text) noexcept : cause_(require_text) {}

  std::variant<std::string_view, MathError> cause_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace kvq::uniswap_v3

#pragma once
// MathError: how the pool's fixed-point arithmetic fails. Each variant prints a fixed
// text; `Custom` names the require condition that did not hold.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kvq::uniswap_v3 {

// The require conditions of the price and amount math, as their failures print them.
namespace condition {
inline constexpr std::string_view SQRT_RATIO_A_POSITIVE = "sqrt_ratio_ax96 > U160::ZERO";
inline constexpr std::string_view PRODUCT_FITS_BELOW_NUMERATOR =
    "product / amount == sqrt_px96 && numerator1 > product";
inline constexpr std::string_view PRICE_ABOVE_QUOTIENT = "sqrt_px96 > quotient";
inline constexpr std::string_view PRICE_POSITIVE = "sqrt_px96 > Uint::ZERO";
inline constexpr std::string_view LIQUIDITY_POSITIVE = "liquidity > Uint::ZERO";
}  // namespace condition

class MathError {
 public:
  enum class Kind : std::uint8_t { DivisionByZero, Zero, Overflow, Custom };

  static constexpr MathError division_by_zero() noexcept { return MathError(Kind::DivisionByZero, {}); }
  static constexpr MathError zero() noexcept { return MathError(Kind::Zero, {}); }
  static constexpr MathError overflow() noexcept { return MathError(Kind::Overflow, {}); }
  // `condition` must outlive the error (the texts in `condition` do).
  static constexpr MathError custom(std::string_view condition) noexcept { return MathError(Kind::Custom, condition); }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr std::string_view condition() const noexcept { return condition_; }
  // "division by zero", "zero", "ovewrflow" or "failed condition: {condition}".
  std::string message() const;

  friend constexpr bool operator==(const MathError&, const MathError&) noexcept = default;

 private:
  constexpr MathError(Kind kind, std::string_view condition) noexcept : kind_(kind), condition_(condition) {}

  Kind kind_;
  std::string_view condition_;
};

std::ostream& operator<<(std::ostream& out, const MathError& error);

}  // namespace kvq::uniswap_v3

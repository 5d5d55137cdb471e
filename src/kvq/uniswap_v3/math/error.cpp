/*
 * Turns a pool failure into text at two levels: the bare require code or arithmetic message that
 * an Error carries, and, for a require code, a sentence saying what was expected. The two are
 * separate: message() returns the code without its sentence, so a caller who wants the sentence
 * passes the code to require_words.
 */
#include "kvq/uniswap_v3/math/error.hpp"

#include <fmt/format.h>

#include <ostream>

#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace kvq::uniswap_v3 {

std::optional<std::string> require_words(std::string_view text) {
  using namespace require;
  // string_view compares by content, so the code need not be the constant itself, but it must
  // match whole and in case: "T" matches here, "TLU" does not.
  if (text == TICK_OUT_OF_RANGE)
    return fmt::format("expected a tick from {} to {}, the ticks the pool takes", MIN_TICK.value(), MAX_TICK.value());
  if (text == PRICE_OUT_OF_RANGE)
    return fmt::format("expected a price the pool can hold, from {} to below {} as a square-root price",
                       wideint::to_string(MIN_SQRT_RATIO.value()), wideint::to_string(MAX_SQRT_RATIO.value()));
  if (text == AMOUNT_SPECIFIED) return "expected an amount to swap other than 0";
  if (text == LOCKED) return "expected an unlocked pool, whose slot0.unlocked is true";
  if (text == SQRT_PRICE_LIMIT)
    return "expected a price limit on the side the swap moves the price to, below the pool's price for a swap of "
           "token0 for token1 and above it for one of token1 for token0, within the prices the pool takes";
  if (text == TICK_LOWER_UPPER) return "expected a lower tick below the upper one";
  if (text == TICK_LOWER_MIN) return fmt::format("expected a lower tick from {} up", MIN_TICK.value());
  if (text == TICK_UPPER_MAX) return fmt::format("expected an upper tick up to {}", MAX_TICK.value());
  if (text == LIQUIDITY_OVERFLOW)
    return "expected the liquidity at each tick of the range within the pool's largest per tick";
  if (text == LIQUIDITY_SUB) return "expected no more liquidity taken than the position holds";
  if (text == LIQUIDITY_ADD) return "expected the liquidity below 2^128 after the change";
  // No match is an ordinary outcome: an arithmetic text such as "division by zero" ends here.
  return std::nullopt;
}

std::string Error::message() const {
  if (const MathError* math = math_error()) return math->message();
  // The variant holds a MathError or a text, so with the first ruled out this get finds the text.
  return std::string(std::get<std::string_view>(cause_));
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message(); }

}  // namespace kvq::uniswap_v3

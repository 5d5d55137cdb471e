/*
 * Renders a user-level action as one line of debug text. debug_text branches on the operation held
 * and formats its arguments by hand; tick, amount and limit groups go through form_debug, which
 * visits the alternative present and lists its fields under the alternative's label. Each such
 * field ends in field_debug. Nothing is stored between calls.
 */
#include "kvq/uniswap_v3/actions/user_action.hpp"

#include <fmt/format.h>

#include "kvq/uniswap_v3/actions/detail/action_debug.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"

namespace kvq::uniswap_v3 {
namespace {

// As a non-template, this overload wins over the template below for a SimInt24, so a tick prints
// as a bare number.
std::string field_debug(const sim::SimInt24& x) { return std::to_string(x.value.value()); }
template <class T>
std::string field_debug(const T& x) {
  return detail::debug_of(x);
}

// "Price(PriceRange { price_lower: Normal(1800), price_upper: Normal(2200) })".
template <class Form>
std::string form_debug(const Form& form) {
  return std::visit(
      [](const auto& alt) {
        using Alt = std::decay_t<decltype(alt)>;
        // The string doubles as the first-field test: while it is empty no ", " goes in front.
        std::string fields;
        detail::for_each_field(alt, [&](std::string_view key, const auto& value) {
          fields += fmt::format("{}{}: {}", fields.empty() ? "" : ", ", key, field_debug(value));
        });
        // Doubled braces are how fmt writes a literal brace.
        return fmt::format("{}({{ {} }})", detail::kAlternative<Alt>.label, fields);
      },
      form);
}

template <class Form>
std::string optional_form_debug(const std::optional<Form>& form) {
  return form ? "Some(" + form_debug(*form) + ")" : std::string("None");
}

}  // namespace

std::string debug_text(const PyUniswapV3Action& action) {
  using detail::debug_of;
  return std::visit(
      [](const auto& op) -> std::string {
        using Op = std::decay_t<decltype(op)>;
        // The last branch takes whatever is not Mint, Burn or Swap, so a new operation needs its
        // own branch before it, or it would be printed as Collect.
        if constexpr (std::is_same_v<Op, Mint>)
          return fmt::format("Mint {{ from: {}, tick: {}, amount: {}, token_id: {} }}", debug_of(op.from),
                             form_debug(op.tick), form_debug(op.amount), debug_of(op.token_id));
        else if constexpr (std::is_same_v<Op, Burn>)
          return fmt::format("Burn {{ from: {}, tick: {}, amount: {} }}", debug_of(op.from), form_debug(op.tick),
                             form_debug(op.amount));
        else if constexpr (std::is_same_v<Op, Swap>)
          return fmt::format("Swap {{ from: {}, limit: {}, amount: {} }}", debug_of(op.from),
                             optional_form_debug(op.limit), form_debug(op.amount));
        else
          return fmt::format("Collect {{ from: {}, tick: {}, amount: {} }}", debug_of(op.from), form_debug(op.tick),
                             form_debug(op.amount));
      },
      action.op);
}

}  // namespace kvq::uniswap_v3

#include "kvq/uniswap_v3/factory/argument_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/float_text.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/sim/sim_int.hpp"
#include "kvq/sim/sim_uint.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"

namespace kvq::uniswap_v3 {
namespace {

using detail::kAlternative;

// What each group of arguments stands for, as an error says what it expected.
template <class Form>
inline constexpr std::string_view kGroupWhat = {};
template <>
inline constexpr std::string_view kGroupWhat<UserTickRange> = "a range";
template <>
inline constexpr std::string_view kGroupWhat<MintAmount> = "an amount to mint";
template <>
inline constexpr std::string_view kGroupWhat<BurnAmount> = "an amount to burn";
template <>
inline constexpr std::string_view kGroupWhat<SwapAmount> = "an amount to swap";
template <>
inline constexpr std::string_view kGroupWhat<CollectAmount> = "the amounts to collect";

// The kind of value an argument of type T takes.
template <class T>
constexpr std::string_view kind_of() {
  if constexpr (std::is_same_v<T, sim::AmountRatio>)
    return "a number from 0 to 1";
  else if constexpr (std::is_same_v<T, sim::SimInt24>)
    return "a tick, a whole number";
  else if constexpr (std::is_same_v<T, sim::SimUint128> || std::is_same_v<T, sim::SimUint160>)
    return "a whole number from 0";
  else if constexpr (std::is_same_v<T, sim::SimInt256>)
    return "a whole number";
  else if constexpr (std::is_same_v<T, bool>)
    return "true or false";
  else
    return "a number";
}

// A value of type T as an example a finding offers.
template <class T>
constexpr std::string_view example_of() {
  if constexpr (std::is_same_v<T, sim::SimInt24>)
    return "-60";
  else if constexpr (std::is_same_v<T, sim::SimUint160>)
    return "'79228162514264337593543950336'";
  else if constexpr (std::is_same_v<T, sim::SimUint128> || std::is_same_v<T, sim::SimInt256>)
    return "1000000000000000000";
  else
    return "0.5";
}

// The number a text with a unit or a percent sign holds ("0.5 WETH", "50%"): the number
// alone, a percentage as a fraction; none for any other text.
std::optional<std::string> number_meant(std::string_view text) {
  const auto trimmed = [](std::string_view part) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    return part;
  };
  if (text.ends_with('%')) {
    const auto value = decimal::Decimal::from_str(trimmed(text.substr(0, text.size() - 1)));
    if (!value) return std::nullopt;
    return fmt::format("{}", (*value / decimal::Decimal(100)).normalized());
  }
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view number = text.substr(0, space);
  const std::string_view unit = trimmed(text.substr(space));
  const bool a_symbol = !unit.empty() && std::isalpha(static_cast<unsigned char>(unit.front())) &&
                        std::ranges::all_of(unit, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  if (!a_symbol || !decimal::Decimal::from_str(number)) return std::nullopt;
  return std::string(number);
}

// The bits of the magnitude a whole number of type T holds beyond the 64 a YAML reader
// keeps a whole number in; 0 for another type.
template <class T>
constexpr int kWideBits = std::is_same_v<T, sim::SimUint128>   ? 128
                          : std::is_same_v<T, sim::SimUint160> ? 160
                          : std::is_same_v<T, sim::SimInt256>  ? 255
                                                               : 0;
template <class T>
constexpr bool kWide = kWideBits<T> != 0;

// Whether T is read from a number a document writes.
template <class T>
constexpr bool kNumeric = kWide<T> || std::is_same_v<T, sim::Amount> || std::is_same_v<T, sim::AmountRatio> ||
                          std::is_same_v<T, sim::SimInt24>;

// A value the document wrote, as a finding shows it: a text quoted, a number as written.
std::string shown_value(const serial::Value& value) {
  switch (value.kind()) {
    case serial::Kind::Text: return serial::quoted_for_message(value.as_text(), serial::Secrets::none());
    case serial::Kind::Float: return serial::float_json(value.as_float());
    case serial::Kind::UInt:
    case serial::Kind::NegInt:
    case serial::Kind::Bool:
    case serial::Kind::Null: return serial::write_json(value).value_or("the value");
    case serial::Kind::Array: return "a list";
    default: return "a map";
  }
}

// A whole number that fits a type of `bits` bits of magnitude (signed where `negatives`)
// but that the integer reader takes as a floating-point number: one YAML reads as a
// float (written with a point or an exponent), or one beyond 64 bits, which the
// document's reading keeps as YAML does, a float. Said with what to write: the same
// number in quotes, whose text is read in full, in its own digits where they are
// known (an integer, or a float that holds its whole number exactly).
std::optional<std::string> read_as_float(const serial::Value& value, std::string_view shown, int bits, bool negatives) {
  constexpr double kExactWhole = 9007199254740992.0;  // 2^53
  std::optional<std::string> digits;
  bool negative = false;
  if (value.kind() == serial::Kind::UInt) {
    if (value.as_uint() <= std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    digits = std::string(shown);
  } else if (value.kind() == serial::Kind::NegInt) {
    if (!negatives || value.as_negint() >= std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    digits = std::string(shown);
    negative = true;
  } else if (value.kind() == serial::Kind::Float) {
    const double x = value.as_float();
    if (x != std::trunc(x) || (x < 0 && !negatives) || std::abs(x) >= std::ldexp(1.0, bits)) return std::nullopt;
    negative = x < 0;
    if (std::abs(x) <= kExactWhole) digits = fmt::format("{:.0f}", x);
  } else {
    return std::nullopt;
  }
  const std::string how = fmt::format(
      "{} was read as a floating-point number (YAML reads a number written with a point or an exponent, or a whole "
      "number {}, as one)",
      shown, negative ? "below -9223372036854775808" : "above 18446744073709551615");
  if (!digits) return how + "; write the whole number in quotes, in digits";
  return fmt::format("{}; write it in quotes: '{}'", how, *digits);
}

// What the document wrote where a value of type T does not read, and for a number what
// to write instead: "\"0.5 WETH\" is a text; write the number alone: 0.5".
template <class T>
std::string written_instead(const serial::Value& value) {
  const std::string shown = shown_value(value);
  if constexpr (kWide<T>) {
    if (auto floating = read_as_float(value, shown, kWideBits<T>, std::is_same_v<T, sim::SimInt256>)) return *floating;
  }
  if constexpr (kNumeric<T>) {
    const std::string in_digits = fmt::format("write one in digits, such as {}", example_of<T>());
    if (value.is_text()) {
      if (const auto meant = number_meant(value.as_text()))
        return fmt::format("{} is a text; write the number alone: {}", shown, *meant);
      return fmt::format("{} is a text; {}", shown, in_digits);
    }
    // A document's reader gives no number that is not finite: YAML's .nan and .inf read
    // as null.
    if (value.is_null())
      return fmt::format("no number is written (YAML reads null, ~, .nan and .inf as none); {}", in_digits);
    if (!value.is_number()) return fmt::format("{} is not a number; {}", shown, in_digits);
  }
  return fmt::format("{} is not one", shown);
}

// Calls f(alternative type tag) for each alternative of Form, in order.
template <class Form, class F>
void for_each_alternative(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::type_identity<std::variant_alternative_t<I, Form>>{}), ...);
  }(std::make_index_sequence<std::variant_size_v<Form>>());
}

template <class Form>
void add_group_names(std::vector<std::string_view>& names) {
  for_each_alternative<Form>([&]<class Alt>(std::type_identity<Alt>) {
    for (std::string_view name : kAlternative<Alt>.names()) names.push_back(name);
  });
}

// "`a` and `b`", "`a`, `b` and `c`".
template <std::size_t N>
std::string keys_text(const std::array<std::string_view, N>& keys) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i)
    out += fmt::format("{}`{}`", i == 0 ? "" : (i + 1 == N ? " and " : ", "), keys[i]);
  return out;
}

// "a range: `tick_lower` and `tick_upper`, or `price_lower` and `price_upper`".
template <class Form>
std::string group_text() {
  std::vector<std::string> alternatives;
  for_each_alternative<Form>(
      [&]<class Alt>(std::type_identity<Alt>) { alternatives.push_back(keys_text(kAlternative<Alt>.names())); });
  std::string out = fmt::format("{}: ", kGroupWhat<Form>);
  for (std::size_t i = 0; i < alternatives.size(); ++i)
    out += (i == 0 ? "" : (i + 1 == alternatives.size() ? "; or " : "; ")) + alternatives[i];
  return out;
}

// The group's first complete form whose values read: none found. Otherwise the first
// value of a complete form that does not read, or, with no complete form, the group.
template <class Form>
std::optional<ActionFinding> unread_group(const serial::Value& args) {
  bool reads = false;
  std::optional<ActionFinding> unread;
  for_each_alternative<Form>([&]<class Alt>(std::type_identity<Alt>) {
    if (reads) return;
    const auto names = kAlternative<Alt>.names();
    if (!std::ranges::all_of(names, [&](std::string_view key) { return args.find(key) != nullptr; })) return;
    std::optional<ActionFinding> first;
    detail::for_each_field(Alt{}, [&](std::string_view key, const auto& slot) {
      using T = std::decay_t<decltype(slot)>;
      const serial::Value& written = *args.find(key);
      if (!first && !serial::from_value<T>(written))
        first = ActionFinding{fmt::format("args.{}", key),
                              fmt::format("expected {}: {}", kind_of<T>(), written_instead<T>(written))};
    });
    if (!first) reads = true;
    if (!unread) unread = std::move(first);
  });
  if (reads) return std::nullopt;
  if (unread) return unread;
  return ActionFinding{"args", fmt::format("expected {}", group_text<Form>())};
}

// An argument of type T, present, whose value does not read; a null reads as absent
// where `null_reads`.
template <class T>
std::optional<ActionFinding> unread_present(const serial::Value& args, std::string_view key, std::string_view expected,
                                            bool null_reads = true) {
  const serial::Value* value = args.find(key);
  if (value == nullptr || (null_reads && value->is_null()) || serial::from_value<T>(*value)) return std::nullopt;
  return ActionFinding{fmt::format("args.{}", key), fmt::format("{}: {}", expected, written_instead<T>(*value))};
}

// A raw action's argument, its kind said as expected; null reads only where the
// argument is optional.
template <class T>
std::optional<ActionFinding> unread_raw(const serial::Value& args, std::string_view key, bool optional = false) {
  return unread_present<T>(args, key, fmt::format("expected {}", kind_of<T>()), optional);
}

constexpr std::string_view kFromExpected = "expected the address of the acting wallet, 0x and 40 hexadecimal digits";

template <class... Forms>
std::optional<ActionFinding> first_unread_group(const serial::Value& args) {
  std::optional<ActionFinding> found;
  ((found || (found = unread_group<Forms>(args))), ...);
  return found;
}

// The raw actions' arguments as their reader takes them; a key left out is the reader's
// to name.
std::optional<ActionFinding> unread_raw_arguments(std::string_view action, const serial::Value& args) {
  std::optional<ActionFinding> found;
  if (action == "raw_swap") {
    if ((found = unread_raw<bool>(args, "zero_for_one"))) return found;
    if ((found = unread_raw<sim::SimInt256>(args, "amount_specified"))) return found;
    return unread_raw<sim::SimUint160>(args, "sqrt_price_limit_x96", true);
  }
  for (std::string_view tick : detail::kRawTickNames)
    if ((found = unread_raw<sim::SimInt24>(args, tick))) return found;
  if (action == "raw_collect") {
    for (std::string_view requested : detail::kRawRequestedNames)
      if ((found = unread_raw<sim::SimUint128>(args, requested))) return found;
    return found;
  }
  return unread_raw<sim::SimUint128>(args, "amount");
}

std::optional<ActionFinding> unread_user_arguments(std::string_view action, const serial::Value& args) {
  if (auto from = unread_present<sim::ConfigEthAddr>(args, "from", kFromExpected)) return from;
  if (action == "raw_mint")
    if (auto label = unread_present<core::ArcStr>(args, "token_id", "expected the position's label, a text"))
      return label;
  if (action.starts_with("raw_")) return unread_raw_arguments(action, args);
  if (action == "mint") {
    if (auto label = unread_present<core::ArcStr>(args, "token_id", "expected the position's label, a text"))
      return label;
    return first_unread_group<UserTickRange, MintAmount>(args);
  }
  if (action == "burn") return first_unread_group<UserTickRange, BurnAmount>(args);
  if (action == "swap") {
    // A limit given is read as one, a null included: the swap's reader takes no null
    // for either (YAML's .nan and .inf read as null).
    if (auto limit = unread_present<sim::Amount>(args, "price_limit", "expected a price, a number", false))
      return limit;
    if (!args.find("price_limit"))
      if (auto limit =
              unread_present<sim::SimUint160>(args, "sqrt_price_limit_x96", "expected a whole number from 0", false))
        return limit;
    return first_unread_group<SwapAmount>(args);
  }
  if (action == "collect") return first_unread_group<UserTickRange, CollectAmount>(args);
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> action_arguments(std::string_view action) {
  std::vector<std::string_view> names{"from"};
  if (action == "mint") {
    names.push_back("token_id");
    add_group_names<UserTickRange>(names);
    add_group_names<MintAmount>(names);
  } else if (action == "burn") {
    add_group_names<UserTickRange>(names);
    add_group_names<BurnAmount>(names);
  } else if (action == "swap") {
    add_group_names<SwapLimit>(names);
    add_group_names<SwapAmount>(names);
  } else if (action == "collect") {
    add_group_names<UserTickRange>(names);
    add_group_names<CollectAmount>(names);
  } else if (action == "raw_mint" || action == "raw_burn") {
    names.insert(names.end(), detail::kRawTickNames.begin(), detail::kRawTickNames.end());
    names.push_back("amount");
    if (action == "raw_mint") names.push_back("token_id");
  } else if (action == "raw_swap") {
    names.assign(detail::kRawSwapNames.begin(), detail::kRawSwapNames.end());
  } else if (action == "raw_collect") {
    names.insert(names.end(), detail::kRawTickNames.begin(), detail::kRawTickNames.end());
    names.insert(names.end(), detail::kRawRequestedNames.begin(), detail::kRawRequestedNames.end());
  } else {
    names.clear();
  }
  return names;
}

std::optional<ActionFinding> unread_argument(const serial::Value& payload) {
  const serial::Value* name = payload.is_map() ? payload.find("name") : nullptr;
  const serial::Value* args = payload.is_map() ? payload.find("args") : nullptr;
  if (name == nullptr || !name->is_text() || args == nullptr || !args->is_map()) return std::nullopt;
  return unread_user_arguments(name->as_text(), *args);
}

}  // namespace kvq::uniswap_v3

/*
 * Reads the options of a composed name, refuses those a field does not take, and writes a name
 * with its options back as text. Looking up one option says nothing about the others, so a caller
 * follows the lookup with one of the expect checks, or surplus options pass unnoticed. Both
 * narrower checks end in expect_no_options_but. Option values are handed out as views, so the text
 * behind the identifier must outlive them, while errors carry their own ArcStr.
 */
#include "kvq/fields/field_options.hpp"

#include "kvq/core/debug_text.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kvq::fields {

namespace {

using Named = std::pair<std::string_view, std::string_view>;

// Named options are gathered by name, the last occurrence counting; the smallest
// name outside `taken` is reported.
const Named* smallest_named(const core::ComposedIdentifier& name, std::span<const std::string_view> taken) {
  // Stays null until an option outside `taken` turns up. The comparison is `<=`, so a later option
  // of the same name replaces the earlier one: b=1, a=2, a=3 gives a=3. With `<` the first value
  // would be reported instead.
  const Named* smallest = nullptr;
  for (const auto& option : name.named)
    if (std::find(taken.begin(), taken.end(), option.first) == taken.end() &&
        (smallest == nullptr || option.first <= smallest->first))
      smallest = &option;
  // Points into `name.named`, so it is valid only while `name` is alive and unchanged; null means
  // that no named option is left over.
  return smallest;
}

}  // namespace

std::expected<void, FieldParameterError> expect_no_options(const core::ComposedIdentifier& name) {
  return expect_no_options_but(name, {}, 0);
}

std::string option_context(std::string_view option) { return fmt::format("Error in option {}:", option); }

std::optional<std::string> unrenderable_value(std::string_view value) {
  // render_field_name puts values between double quotes unchanged, so a quote inside one would end
  // it early when the name is read again.
  if (value.find('"') == std::string_view::npos) return std::nullopt;
  return fmt::format("option value {} holds a double quote, which no field name can carry", core::debug_quote(value));
}

std::optional<std::string_view> named_option_value(const core::ComposedIdentifier& name, std::string_view option) {
  std::optional<std::string_view> value;
  // The loop runs on after a match, so that of pair=a, pair=b the value b counts. An option given
  // with empty text still has a value, unlike an absent one.
  for (const auto& named : name.named)
    if (named.first == option) value = named.second;
  return value;
}

std::expected<std::optional<std::string_view>, FieldParameterError> option_value(const core::ComposedIdentifier& name,
                                                                                 std::string_view option,
                                                                                 OptionNeed need) {
  const auto by_name = named_option_value(name, option);
  // Only position 0 can stand for the option; further positional values are left for
  // expect_no_options_but to refuse.
  const auto at_zero =
      name.positional.empty() ? std::nullopt : std::optional<std::string_view>(name.positional.front());
  // Giving the option both ways is refused even when the two values are equal, and also when the
  // option is optional.
  if (by_name && at_zero)
    return std::unexpected(FieldParameterError{FieldParameterError::DuplicateParameter{
        core::ArcStr(option), core::ArcStr(*by_name), core::ArcStr(*at_zero), 0}});
  if (!by_name && !at_zero && need == OptionNeed::Required)
    return std::unexpected(FieldParameterError{FieldParameterError::MissingNamedPosParameter{core::ArcStr(option), 0}});
  // At most one of the two is set here. When neither is, the option was optional and the empty
  // result means that it was left out.
  return by_name ? by_name : at_zero;
}

std::expected<std::string_view, FieldParameterError> one_option_value(const core::ComposedIdentifier& name,
                                                                      std::string_view option) {
  // The result has two layers: the outer one holds an error, the inner one an absent value. Asking
  // with Required turns absence into an error, which is why both layers can be dereferenced after
  // the single check below.
  auto value = option_value(name, option, OptionNeed::Required);
  if (!value) return std::unexpected(std::move(value.error()));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a required option is never missing here
  return **value;
}

std::expected<void, FieldParameterError> expect_no_options_but(const core::ComposedIdentifier& name,
                                                               std::span<const std::string_view> taken,
                                                               std::size_t positional_taken) {
  // Named options are checked before positional ones, so a name with a surplus of both kinds
  // reports the named one.
  if (const Named* named = smallest_named(name, taken); named != nullptr)
    return std::unexpected(FieldParameterError{
        FieldParameterError::UnknownNamedParameter{core::ArcStr(named->first), core::ArcStr(named->second)}});
  // The size check also keeps the index below in range: with one value taken and two given, the
  // value at index 1 is reported.
  if (name.positional.size() > positional_taken)
    return std::unexpected(FieldParameterError{FieldParameterError::UnknownPositionalParameter{
        positional_taken, core::ArcStr(name.positional[positional_taken])}});
  return {};
}

std::expected<void, FieldParameterError> expect_no_other_options(const core::ComposedIdentifier& name,
                                                                 std::string_view option) {
  // The span covers the parameter itself as a list of one name and is used only during this call.
  // Position 0 is let through here because option_value has already dealt with it, including a
  // clash with the named form.
  return expect_no_options_but(name, {&option, 1}, 1);
}

void render_field_name(std::string& out, std::span<const std::string_view> components,
                       std::span<const RenderedOption> options) {
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) out += '.';
    out += components[i];
  }
  // (name, value) of the options that are present, sorted by name.
  std::vector<std::pair<std::string_view, std::string_view>> shown;
  // Absent options are dropped before anything is written, so the separators depend only on those
  // that are shown.
  for (const RenderedOption& option : options)
    if (option.value) shown.emplace_back(option.name, *option.value);
  // Without this return a name with no options would end in an empty ":{}".
  if (shown.empty()) return;
  // Sorting makes the text independent of the order in which the caller lists the options:
  // components x and y with b=2, a=1 and an absent c give x.y:{a="1", b="2"}.
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out += ":{";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i) out += ", ";
    out += shown[i].first;
    out += "=\"";
    out += shown[i].second;
    out += '"';
  }
  out += '}';
}

}  // namespace kvq::fields

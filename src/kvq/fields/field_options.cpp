#include "kvq/fields/field_options.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kvq::fields {

namespace {

using Named = std::pair<std::string_view, std::string_view>;

// Named options are gathered by name, the last occurrence counting; the smallest
// name other than `skip` is reported.
const Named* smallest_named(const core::ComposedIdentifier& name, std::string_view skip) {
  const Named* smallest = nullptr;
  for (const auto& option : name.named)
    if (option.first != skip && (smallest == nullptr || option.first <= smallest->first)) smallest = &option;
  return smallest;
}

FieldParameterError unknown_named(const Named& option) {
  return {FieldParameterError::UnknownNamedParameter{core::ArcStr(option.first), core::ArcStr(option.second)}};
}

FieldParameterError unknown_positional(const core::ComposedIdentifier& name, std::size_t position) {
  return {FieldParameterError::UnknownPositionalParameter{position, core::ArcStr(name.positional[position])}};
}

}  // namespace

std::expected<void, FieldParameterError> expect_no_options(const core::ComposedIdentifier& name) {
  if (const Named* named = smallest_named(name, {}); named != nullptr) return std::unexpected(unknown_named(*named));
  if (!name.positional.empty()) return std::unexpected(unknown_positional(name, 0));
  return {};
}

std::string option_context(std::string_view option) { return fmt::format("Error in option {}:", option); }

std::expected<std::string_view, FieldParameterError> one_option_value(const core::ComposedIdentifier& name,
                                                                      std::string_view option) {
  const std::string_view* by_name = nullptr;
  for (const auto& named : name.named)
    if (named.first == option) by_name = &named.second;
  const std::string_view* at_zero = name.positional.empty() ? nullptr : &name.positional.front();
  if (by_name != nullptr && at_zero != nullptr)
    return std::unexpected(FieldParameterError{FieldParameterError::DuplicateParameter{
        core::ArcStr(option), core::ArcStr(*by_name), core::ArcStr(*at_zero), 0}});
  if (by_name == nullptr && at_zero == nullptr)
    return std::unexpected(FieldParameterError{FieldParameterError::MissingNamedPosParameter{core::ArcStr(option), 0}});
  return by_name != nullptr ? *by_name : *at_zero;
}

std::expected<void, FieldParameterError> expect_no_other_options(const core::ComposedIdentifier& name,
                                                                 std::string_view option) {
  if (const Named* named = smallest_named(name, option); named != nullptr)
    return std::unexpected(unknown_named(*named));
  if (name.positional.size() > 1) return std::unexpected(unknown_positional(name, 1));
  return {};
}

void render_field_name(std::string& out, std::span<const std::string_view> components,
                       std::span<const RenderedOption> options) {
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) out += '.';
    out += components[i];
  }
  // (name, value) of the options that are present, sorted by name.
  std::vector<std::pair<std::string_view, std::string_view>> shown;
  for (const RenderedOption& option : options)
    if (option.value) shown.emplace_back(option.name, *option.value);
  if (shown.empty()) return;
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

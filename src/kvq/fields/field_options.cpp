#include "kvq/fields/field_options.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kvq::fields {

std::expected<void, FieldParameterError> expect_no_options(const core::ComposedIdentifier& name) {
  if (!name.named.empty()) {
    // Gathered by name, the last occurrence counting; the smallest name is reported.
    const auto* smallest = &name.named.front();
    for (const auto& option : name.named)
      if (option.first < smallest->first || option.first == smallest->first) smallest = &option;
    return std::unexpected(FieldParameterError{
        FieldParameterError::UnknownNamedParameter{core::ArcStr(smallest->first), core::ArcStr(smallest->second)}});
  }
  if (!name.positional.empty())
    return std::unexpected(
        FieldParameterError{FieldParameterError::UnknownPositionalParameter{0, core::ArcStr(name.positional.front())}});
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

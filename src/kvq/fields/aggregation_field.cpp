/*
 * Turns aggregation field texts into resolved fields: the text is split into components, the
 * registry supplies the protocol's entry, and a parser from that entry reads the metric. Single
 * fields and both sides of a mapping pass through resolve_aggregation_field, so they obey the same
 * rules. The list readers run the single-text readers over a span. No state is kept between calls;
 * the caller supplies the registry each time.
 */
#include "kvq/fields/aggregation_field.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"

namespace kvq::fields {

namespace {

constexpr std::string_view kFieldForm = "(*.)?<protocol>.<metric>(:{<options>})?";

// Text is std::string or std::string_view, and Read is one of the single-text readers below. The
// element type is taken from the expected that Read returns, so one body serves both fields and
// mappings. An empty span gives an empty vector; on an error the results gathered so far are
// dropped.
template <class Text, class Read>
auto read_each(std::span<const Text> texts, const SimulatorRegistry& registry, Read read)
    -> std::expected<std::vector<typename decltype(read(std::string_view(), registry))::value_type>, ErrorChain> {
  std::vector<typename decltype(read(std::string_view(), registry))::value_type> out;
  out.reserve(texts.size());
  for (const Text& text : texts) out.push_back(KVQ_TRY(read(std::string_view(text), registry)));
  return out;
}

}  // namespace

std::expected<AggregationField, ErrorChain> resolve_aggregation_field(const core::ComposedIdentifier& name,
                                                                      const SimulatorRegistry& registry) {
  const auto& components = name.components;
  // The star counts only as the first of three components: *.uniswap_v3.liquidity passes, while
  // alice.uniswap_v3.liquidity is refused below. In a two-part name a leading star is looked up as
  // a protocol instead.
  const bool all_agents = components.size() == 3 && components[0] == "*";
  if (components.size() != 2 && !all_agents)
    return std::unexpected(
        ErrorChain(fmt::format("{} is not a valid aggregation field: should be {}", name.to_string(), kFieldForm)));
  // Counting from the end finds the protocol in both forms: index 0 of two components, index 1 of
  // three.
  const std::string_view protocol = components[components.size() - 2];
  const std::string_view metric = components.back();

  auto scope = registry.protocol_entry(protocol);
  if (!scope) return std::unexpected(ErrorChain::of(scope.error()));
  // The star alone decides which of the entry's two parsers reads the metric. The parser also gets
  // the whole name, since a metric's options are not part of the metric component.
  const FieldParser& parser = all_agents ? *scope->entry.agent : *scope->entry.protocol;
  auto field = parser.parse(metric, name);
  if (!field) return std::unexpected(ErrorChain::of(field.error()));
  auto key = core::IdentifierOrAddr::from_str(protocol);
  if (!key) return std::unexpected(ErrorChain::of(key.error()));
  return AggregationField{std::move(*key), std::move(*field), all_agents};
}

// Only a text that fails to split gains the expected form as context here.
std::expected<AggregationField, ErrorChain> read_aggregation_field(std::string_view text,
                                                                   const SimulatorRegistry& registry) {
  auto name = core::parse_aggregation_field(text);
  if (!name)
    return std::unexpected(
        ErrorChain::of(name.error())
            .context(fmt::format("{} is not a valid aggregation field, should be {}", text, kFieldForm)));
  return resolve_aggregation_field(*name, registry);
}

std::expected<AggregationFieldMapping, ErrorChain> read_aggregation_field_mapping(std::string_view text,
                                                                                  const SimulatorRegistry& registry) {
  auto names = core::parse_aggregation_field_mapping(text);
  if (!names)
    return std::unexpected(ErrorChain::of(names.error())
                               .context(fmt::format("{} is not a valid aggregation field mapping, should be {} -> {}",
                                                    text, kFieldForm, kFieldForm)));
  auto from = KVQ_TRY(resolve_aggregation_field(names->first, registry));
  auto to = KVQ_TRY(resolve_aggregation_field(names->second, registry));
  return AggregationFieldMapping{std::move(from), std::move(to)};
}

std::expected<std::vector<AggregationField>, ErrorChain> read_aggregation_fields(
    std::span<const std::string_view> texts, const SimulatorRegistry& registry) {
  return read_each(texts, registry, read_aggregation_field);
}
std::expected<std::vector<AggregationField>, ErrorChain> read_aggregation_fields(std::span<const std::string> texts,
                                                                                 const SimulatorRegistry& registry) {
  return read_each(texts, registry, read_aggregation_field);
}
std::expected<std::vector<AggregationFieldMapping>, ErrorChain> read_aggregation_field_mappings(
    std::span<const std::string_view> texts, const SimulatorRegistry& registry) {
  return read_each(texts, registry, read_aggregation_field_mapping);
}
std::expected<std::vector<AggregationFieldMapping>, ErrorChain> read_aggregation_field_mappings(
    std::span<const std::string> texts, const SimulatorRegistry& registry) {
  return read_each(texts, registry, read_aggregation_field_mapping);
}

}  // namespace kvq::fields

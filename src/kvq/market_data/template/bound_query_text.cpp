/*
 * Turns a bound into query text or a template variable. Instants go through one formatter on both
 * paths, while a block number becomes digits in query text but stays an unsigned integer in a
 * template variable.
 */
#include "kvq/market_data/template/bound_query_text.hpp"

namespace kvq::market_data {

std::string time_query_text(sim::UtcTime t) {
  // The RFC 3339 text with its "T" as a blank and "Z" as " UTC"; every instant a
  // UtcTime holds has a four-digit year, so the "T" is always at index 10.
  std::string text = sim::to_rfc3339(t);
  text[10] = ' ';
  // Drops the final "Z", so "2024-01-02T03:04:05Z" ends up as "2024-01-02 03:04:05 UTC".
  text.pop_back();
  return text + " UTC";
}

std::string bound_query_text(const BlockNumberOrTimestamp& bound) {
  if (const auto* number = std::get_if<std::uint64_t>(&bound)) return std::to_string(*number);
  return time_query_text(std::get<sim::UtcTime>(bound));
}

std::optional<std::string> bound_query_text(const std::optional<BlockNumberOrTimestamp>& bound) {
  if (!bound) return std::nullopt;
  // Dereferencing selects the overload for a plain bound; passing the optional itself would
  // recurse.
  return bound_query_text(*bound);
}

void add_bound_variable(std::map<std::string, TemplateValue>& context,
                        const std::optional<BlockNumberOrTimestamp>& bound, std::string_view number_key,
                        std::string_view time_key) {
  if (!bound) return;
  // A value already under the chosen key is replaced, but one under the other key stays, so a
  // reused context can hold both.
  if (const auto* number = std::get_if<std::uint64_t>(&*bound))
    context.insert_or_assign(std::string(number_key), TemplateValue::of(serial::Value::uint(*number)));
  else
    context.insert_or_assign(std::string(time_key), TemplateValue::of(serial::Value::text(bound_query_text(*bound))));
}

std::map<std::string, TemplateValue> market_at_variables(const Asset& market,
                                                         const std::optional<BlockNumberOrTimestamp>& at) {
  std::map<std::string, TemplateValue> context;
  context.emplace("market_address", TemplateValue::of(serial::Value::text(market.address.to_string().substr(2))));
  add_bound_variable(context, at, "at_block", "at");
  return context;
}

}  // namespace kvq::market_data

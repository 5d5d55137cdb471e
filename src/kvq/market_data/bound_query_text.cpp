#include "kvq/market_data/bound_query_text.hpp"

namespace kvq::market_data {

std::string time_query_text(sim::UtcTime t) {
  // The RFC 3339 text with its "T" as a blank and "Z" as " UTC"; every instant a
  // UtcTime holds has a four-digit year, so the "T" is always at index 10.
  std::string text = sim::to_rfc3339(t);
  text[10] = ' ';
  text.pop_back();
  return text + " UTC";
}

std::string bound_query_text(const BlockNumberOrTimestamp& bound) {
  if (const auto* number = std::get_if<std::uint64_t>(&bound)) return std::to_string(*number);
  return time_query_text(std::get<sim::UtcTime>(bound));
}

}  // namespace kvq::market_data

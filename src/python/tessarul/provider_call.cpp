/*
 * Helpers that the query methods call around run_query: they check and convert arguments
 * beforehand and raise errors that carry the caller's method name.
 */
#include "tessarul/provider_call.hpp"

#include <fmt/format.h>

#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/metrics/blockchain.hpp"

namespace kvq::python {

void require_ethereum(std::string_view method, std::string_view text) {
  // The parsed chain itself is not used; parsing serves only as the check.
  auto chain = metrics::parse_blockchain(text);
  if (!chain) raise_provider_error(fmt::format("Error in {}: {}", method, chain.error().message()));
}

market_data::Asset contract_asset(std::string_view method, std::string_view text) {
  auto address = market_data::parse_prefixed_address(text);
  if (!address) raise_provider_error(fmt::format("Error in {}: {}", method, address.error()));
  return {*address};
}

std::optional<std::uint32_t> paging_value(const std::optional<PagingCount>& count) {
  // Absent stays absent, so a count of 0 remains distinct from none given.
  if (!count) return std::nullopt;
  return count->value;
}

market_data::TokenDescriptor token_descriptor(std::string_view text) {
  // A failed parse is no error here: "0x" with 39 digits simply becomes a symbol.
  if (auto address = market_data::parse_prefixed_address(text)) return *address;
  return std::string(text);
}

market_data::cached::Bound bound_of(const std::optional<std::uint64_t>& block, const std::optional<Instant>& time) {
  // With neither given, the bound is empty.
  if (block) return *block;
  if (time) return time->time;
  return std::nullopt;
}

void raise_not_found(std::string_view method) { raise_provider_error(fmt::format("Error in {}()", method)); }

}  // namespace kvq::python

#pragma once
// The block query: the Ethereum blocks between two optional bounds (block numbers or
// instants, both inclusive), with an optional row limit and offset, over GraphQL for
// a `proxy` configuration and over SQL for a `connection` one. No fallback between
// the two; no cache of its own (callers go through the cached call).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/market_data/queries/blocks/blocks_twin.hpp"
#include "kvq/market_data/template/template_value.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"

namespace kvq::market_data {

struct BlockInterval {
  Blockchain blockchain = Blockchain::Ethereum;
  std::optional<BlockNumberOrTimestamp> begin;
  std::optional<BlockNumberOrTimestamp> end;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The query text the service is sent, and the StarRocks template (there is no
// PostgreSQL one).
extern const std::string_view kBlocksFromIntervalQuery;
extern const std::string_view kBlocksFromIntervalTemplate;  // blocks_from_interval_starrocks.sql

// The GraphQL variables: bounds as query texts, limit and offset as given.
BlocksFromIntervalVariables blocks_from_interval_variables(const BlockInterval& interval);
// The template context: only the keys that have a value; an offset without a limit
// brings the largest 32-bit limit.
std::map<std::string, TemplateValue> blocks_from_interval_context(const BlockInterval& interval);
// Rows from the answer's two columns, position by position; columns of unequal
// length are refused.
std::expected<std::vector<BlockInfo>, ErrorChain> pair_block_columns(GQlBlocksFromInterval columns);

std::expected<std::vector<BlockInfo>, ErrorChain> blocks_from_interval(const ConnectionDescriptor& connection,
                                                                       const BlockInterval& interval);

}  // namespace kvq::market_data

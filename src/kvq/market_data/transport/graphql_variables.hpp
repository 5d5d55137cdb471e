#pragma once
// The variables object each market-data query sends with its GraphQL text. Every
// member is written, in this order, an absent one as null; the texts (addresses,
// block numbers, dates) are formed by the query families.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

// token_info
struct TokenInfoVariables {
  std::string blockchain;  // `_blockchain`
  std::string descriptor;
};

// all_token_info
struct AllTokenInfoVariables {
  std::string blockchain;
};

// blocks_from_interval
struct BlocksFromIntervalVariables {
  std::string blockchain;
  std::optional<std::string> begin;
  std::optional<std::string> end;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// uniswap_v3_pool_info
struct ContractVariables {
  std::string contract;
};

// uniswap_v3_token_pair_pools
struct TokenPairVariables {
  std::string token0;
  std::optional<std::string> token1;
};

// uniswap_v3_pool_slot0_data
struct ContractAtVariables {
  std::string contract;
  std::optional<std::string> at;
};

// uniswap_v3_pool_exchange_rate and uniswap_v3_pool_calls
struct ContractSeriesVariables {
  std::string contract;
  std::string begin;
  std::optional<std::string> end;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// uniswap_v3_pool_liquidity_positions
struct ContractAtRequiredVariables {
  std::string contract;
  std::string at;
};

// compound_v2_globals
struct IntervalVariables {
  std::optional<std::string> begin;
  std::optional<std::string> end;
};

// compound_v2_market_list: written as {}
struct NoVariables {};

// compound_v2_market_calls
struct MarketsSeriesVariables {
  std::vector<std::string> markets;
  std::string begin;
  std::optional<std::string> end;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// compound_v2_market_snapshot
struct MarketSnapshotVariables {
  std::string market;
  bool exclusive_upper_bound = false;
  std::optional<std::string> at;
};

// compound_v2_market_borrow_index
struct MarketEventVariables {
  std::string market;
  std::string event_type;
  std::optional<std::string> at;
};

}  // namespace kvq::market_data

#define KVQ_GRAPHQL_VARIABLES(T) \
  template <>                    \
  struct kvq::serial::Codec<kvq::market_data::T> : kvq::serial::DeclaredRecord<kvq::market_data::T> {};
KVQ_GRAPHQL_VARIABLES(TokenInfoVariables)
KVQ_GRAPHQL_VARIABLES(AllTokenInfoVariables)
KVQ_GRAPHQL_VARIABLES(BlocksFromIntervalVariables)
KVQ_GRAPHQL_VARIABLES(ContractVariables)
KVQ_GRAPHQL_VARIABLES(TokenPairVariables)
KVQ_GRAPHQL_VARIABLES(ContractAtVariables)
KVQ_GRAPHQL_VARIABLES(ContractSeriesVariables)
KVQ_GRAPHQL_VARIABLES(ContractAtRequiredVariables)
KVQ_GRAPHQL_VARIABLES(IntervalVariables)
KVQ_GRAPHQL_VARIABLES(NoVariables)
KVQ_GRAPHQL_VARIABLES(MarketsSeriesVariables)
KVQ_GRAPHQL_VARIABLES(MarketSnapshotVariables)
KVQ_GRAPHQL_VARIABLES(MarketEventVariables)
#undef KVQ_GRAPHQL_VARIABLES

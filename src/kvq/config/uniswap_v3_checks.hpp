#pragma once
// The rules of the pool factory's entries, checked after an entry has passed its
// schema and been read: pool names that are identifiers or addresses, fee tiers
// and balances that are not negative, token symbols, and consistent parameters of
// randomly generated transactions.
#include <optional>
#include <string>

#include "kvq/core/validation.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace kvq::config {

// Findings with paths relative to the entry (initial_state.custom_state.pools[0].data.fee_tier;
// `data` is the pool's state, whose keys stand beside "pool_name"). Custom pools,
// then historical pools, then the generated-transaction pools.
core::ValidationReport validate_uniswap_v3_protocol(const uniswap_v3::UniswapV3Protocol& protocol);

// A back-test entry: every pool name an identifier or an address.
core::ValidationReport validate_uniswap_v3_backtest_pools(
    const uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>& pools);

// Nothing, or the one message that gathers every finding of the parameter sets,
// printed one per line under each set's name: "mint.tick_spacing: lower than 10\n".
// A set's value distributions nest the same way under "values", so a finding three
// levels down ends in three line feeds once the entry's report is printed.
std::optional<std::string> validate_transaction_generation(const uniswap_v3::TransactionGeneration& generation);

}  // namespace kvq::config

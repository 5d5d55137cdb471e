/*
 * Holds two pairs of parallel tables, one for the pool's fields and one for an agent's, in which
 * equal indexes mean the same variant. Reordering one table alone would pair a metric name with
 * another variant's document name.
 */
#pragma once
// The names of the pool's field variants, by variant number: as written in
// metric names, and in the document form.
#include <array>
#include <string_view>

namespace kvq::uniswap_v3::detail {

inline constexpr std::array<std::string_view, 8> kPoolFieldNames{
    "dex_spot",       "liquidity",  "total_volume_numeraire", "total_volume",
    "total_holdings", "total_fees", "total_value_locked",     "current_tick",
};
inline constexpr std::array<std::string_view, 8> kPoolFieldVariants{
    "DexSpot",       "Liquidity", "TotalVolumeNumeraire", "TotalVolume",
    "TotalHoldings", "TotalFees", "TotalValueLocked",     "CurrentTick",
};

// The parser searches this table and casts the index to the kind: "token_amount" at 2 becomes
// Kind::TokenAmount.
inline constexpr std::array<std::string_view, 15> kAgentPoolFieldNames{
    "active_liquidity",
    "liquidity",
    "token_amount",
    "net_position",
    "total_fees",
    "fees_not_collected",
    "fees_collected",
    "abs_impermanent_loss",
    "perc_impermanent_loss",
    "static_ptf_value",
    "permanent_loss",
    "loss_versus_rebalancing",
    "total_fees_relative_to_lvr",
    "lower_bound_price",
    "upper_bound_price",
};
// The size matches FieldAgentUniswapV3::kKinds, and the order must match Kind, since reading and
// writing documents both index by it.
inline constexpr std::array<std::string_view, 15> kAgentPoolFieldVariants{
    "ActiveLiquidity",
    "Liquidity",
    "TokenAmount",
    "NetPosition",
    "TotalFees",
    "FeesNotCollected",
    "FeesCollected",
    "AbsImpermanentLoss",
    "PercImpermanentLoss",
    "StaticPtfValue",
    "PermanentLoss",
    "LossVersusRebalancing",
    "TotalFeesRelativeToLvr",
    "LowerBoundPrice",
    "UpperBoundPrice",
};

}  // namespace kvq::uniswap_v3::detail

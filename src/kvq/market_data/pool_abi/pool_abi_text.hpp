#pragma once
// The Uniswap v3 pool contract's published JSON ABI, embedded byte for byte from
// uniswap_v3_pool_abi.json (25,681 bytes: the constructor, 9 events, 26 functions).
#include <string_view>

namespace kvq::market_data {

extern const std::string_view UNISWAP_V3_POOL_ABI;

}  // namespace kvq::market_data

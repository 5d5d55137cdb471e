#pragma once
// The pair most spot tests price: WETH/USDC.
#include "kvq/core/token_symbol.hpp"

namespace kvq::test {

inline core::TokenSymbolPair weth_usdc() { return *core::TokenSymbolPair::from_str("WETH/USDC"); }

}  // namespace kvq::test

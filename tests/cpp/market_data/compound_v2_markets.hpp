#pragma once
// Two Compound v2 markets the tests query: cETH and cDAI.
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"

namespace kvq::market_data::testing {

inline const Asset kCompoundEth{*parse_prefixed_address("0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5")};
inline const Asset kCompoundDai{*parse_prefixed_address("0x5d3a536e4d6dbd6114cc1ead35777bab948e3643")};

}  // namespace kvq::market_data::testing

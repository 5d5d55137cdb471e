/*
 * Builds rows as the pool-calls query returns them and names the pool they belong to, so that
 * suites can queue them directly or record them as cached answers.
 */
#pragma once
// The replayed pool and its recorded call rows, shared by the back-test suites.
#include <cstdint>
#include <string>
#include <string_view>

#include "kvq/core/identifier.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/text_values.hpp"

namespace kvq::engine::testing {

inline constexpr std::string_view kReplayedPoolHex = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";
inline constexpr std::string_view kRecipient = "0xabababababababababababababababababababab";

// `data` must be valid JSON, since the parsed result is dereferenced unchecked. Every row carries
// the same timestamp whatever its block, so tests tell rows apart by block and trace.
inline market_data::UniswapV3PoolCallsRowData row(std::uint64_t block, std::uint32_t trace, std::string name,
                                                  std::string_view data) {
  return {market_data::testing::at("2023-01-01T00:00:00Z"),
          block,
          trace,
          std::move(name),
          market_data::testing::addr(kRecipient),
          *serial::from_json<serial::Value>(data)};
}

inline const core::IdentifierOrAddr& pool_name() {
  static const core::IdentifierOrAddr name(*core::Identifier::create("weth_usdc"));
  return name;
}

}  // namespace kvq::engine::testing

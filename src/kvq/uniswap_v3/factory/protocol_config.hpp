#pragma once
// The pool factory's configuration entries. A simulation entry (UniswapV3Protocol)
// lists the pools to create, each either set up from the document (a custom state:
// the two tokens, the fee tier and the starting balance) or copied from a real pool
// (a historical state: its address), and optionally the parameters of randomly
// generated user transactions per pool. A back-test entry is a Pools of
// UniswapV3HistoricalState: the real pools to replay.
//
//   {"initial_state": {"custom_state": {"pools": [{"pool_name": "weth_usdc",
//      "symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": 0.003,
//      "initial_balance": {"amount": 1000, "unit": "token0"}}]}}}
//
// The entry and the initial state refuse keys they do not know; the pool bodies and
// the balance skip them. An optional member that is null is absent.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/config_eth_addr.hpp"
#include "kvq/uniswap_v3/factory/config_pools.hpp"
#include "kvq/uniswap_v3/factory/transaction_generation.hpp"

namespace kvq::uniswap_v3 {

// Which token an initial balance counts: "token0" or "token1" (or 0 and 1).
enum class BalanceUnit : std::uint8_t { Token0, Token1 };

struct UniswapV3InitialBalance {
  sim::Amount amount;  // whole tokens of `unit`
  BalanceUnit unit = BalanceUnit::Token0;
  friend bool operator==(const UniswapV3InitialBalance&, const UniswapV3InitialBalance&) = default;
};

// What a fee tier must be, as errors about one state it: the on-chain fee (3000 for the
// 0.3 % pool) is the mistake this meets most, so both are shown.
inline constexpr std::string_view kFeeTierForm =
    "the fee as a fraction of the traded amount, from 0 to below 1 (0.003 for the 0.3 % pool, whose fee on chain "
    "is 3000)";

struct UniswapV3CustomState {
  core::TokenSymbol symbol_token0;
  core::TokenSymbol symbol_token1;
  sim::Amount fee_tier;  // a fraction of the traded amount: 0.003 for the 3000 pool
  UniswapV3InitialBalance initial_balance;
  friend bool operator==(const UniswapV3CustomState&, const UniswapV3CustomState&) = default;
};

struct UniswapV3HistoricalState {
  sim::ConfigEthAddr address;  // the real pool whose state is copied
  friend bool operator==(const UniswapV3HistoricalState&, const UniswapV3HistoricalState&) = default;
};

// Both kinds may be given; neither is required.
struct Uniswapv3InitialState {
  std::optional<Pools<UniswapV3CustomState>> custom_state;
  std::optional<Pools<UniswapV3HistoricalState>> historical_state;
  friend bool operator==(const Uniswapv3InitialState&, const Uniswapv3InitialState&) = default;
};

struct UniswapV3Protocol {
  Uniswapv3InitialState initial_state;
  std::optional<Pools<TransactionGeneration>> random_generation_params;
  friend bool operator==(const UniswapV3Protocol&, const UniswapV3Protocol&) = default;
};

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

// "token0" or "token1" by name, 0 or 1 by position: "unknown variant `x`, expected
// `token0` or `token1`", "invalid value: integer `2`, expected variant index 0 <= i < 2",
// any other kind of value "invalid type: ..., expected variant identifier".
template <>
struct Codec<uniswap_v3::BalanceUnit> {
  static std::expected<uniswap_v3::BalanceUnit, Error> read(Reader& r);
  static Value write(uniswap_v3::BalanceUnit x, const WriteContext&);
};

template <>
struct Codec<uniswap_v3::UniswapV3InitialBalance> : DeclaredRecord<uniswap_v3::UniswapV3InitialBalance> {};
template <>
struct Codec<uniswap_v3::UniswapV3CustomState> : DeclaredRecord<uniswap_v3::UniswapV3CustomState> {};
template <>
struct Codec<uniswap_v3::UniswapV3HistoricalState> : DeclaredRecord<uniswap_v3::UniswapV3HistoricalState> {};
template <>
struct Codec<uniswap_v3::Uniswapv3InitialState> : DeclaredRecord<uniswap_v3::Uniswapv3InitialState> {};
template <>
struct Codec<uniswap_v3::UniswapV3Protocol> : DeclaredRecord<uniswap_v3::UniswapV3Protocol> {};

}  // namespace kvq::serial

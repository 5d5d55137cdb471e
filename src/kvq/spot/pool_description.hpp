#pragma once
// What a spot source stands for: the pool a historical (or history-described
// stochastic) source follows, or a pair without a pool. A stochastic source
// holds either through `SpotPoolInfo`, written {"Historical": …} or {"Custom": …}.
#include <array>
#include <cstdint>
#include <expected>
#include <variant>

#include "kvq/core/token_symbol.hpp"
#include "kvq/market_data/engine_access/historical_pool_lookup.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::spot {

struct CustomPoolInfo {
  core::TokenSymbolPair tokens;
  std::array<std::uint8_t, 2> tokens_decimals;
};

struct SpotPoolInfo {
  std::variant<market_data::HistoricalPoolInfo, CustomPoolInfo> info;
};

}  // namespace kvq::spot

namespace kvq::serial {

// Two values of one type as a two-element array ("tuple struct Pair with 2 elements").
template <class T>
struct PairCodec {
  static std::expected<std::array<T, 2>, Error> read(Reader& r);
  static Value write(const std::array<T, 2>& x, const WriteContext& w);
};

// Keys tokens (pair text), token_addresses, token_decimals, pool_address, fee_tier
// (written as text, read from text or a number), tvl, calibration_param ("MaxTvl",
// also read from {"MaxTvl": null}) and reversed; or an array of the eight values.
template <>
struct Codec<market_data::HistoricalPoolInfo> {
  static std::expected<market_data::HistoricalPoolInfo, Error> read(Reader& r);
  static Value write(const market_data::HistoricalPoolInfo& x, const WriteContext& w);
};

template <>
struct Codec<spot::CustomPoolInfo> : DeclaredRecord<spot::CustomPoolInfo> {};

template <>
struct Codec<spot::SpotPoolInfo> {
  static std::expected<spot::SpotPoolInfo, Error> read(Reader& r);
  static Value write(const spot::SpotPoolInfo& x, const WriteContext& w);
};

}  // namespace kvq::serial

#pragma once
// Document forms of the pool state's records. Unsigned numbers are "0x" hex text
// (full-width big-endian bytes in MessagePack), signed ones decimal text; ticks and
// bitmap words are written in ascending order, positions keyed by tick range as
// [key, value] pairs in JSON (whose keys must be text).
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector_codec.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"
#include "kvq/uniswap_v3/types/pool_forms.hpp"

namespace kvq::serial {

template <>
struct Codec<uniswap_v3::Slot0> : DeclaredRecord<uniswap_v3::Slot0> {};
template <>
struct Codec<uniswap_v3::Tick> : DeclaredRecord<uniswap_v3::Tick> {};
template <>
struct Codec<uniswap_v3::Position> : DeclaredRecord<uniswap_v3::Position> {};
template <>
struct Codec<uniswap_v3::Observation> : DeclaredRecord<uniswap_v3::Observation> {};
template <>
struct Codec<uniswap_v3::UniswapV3State> : DeclaredRecord<uniswap_v3::UniswapV3State> {};

template <>
struct Codec<uniswap_v3::Positions>
    : uniswap_v3::forms::Wrapper<
          uniswap_v3::Positions,
          uniswap_v3::forms::MapOf<decltype(uniswap_v3::Positions::map), Codec<core::EthAddr>,
                                   uniswap_v3::forms::MapOf<uniswap_v3::PositionsByRange, Codec<uniswap_v3::TickRange>,
                                                            Codec<uniswap_v3::Position>>>> {};
template <>
struct Codec<uniswap_v3::TicksMap>
    : uniswap_v3::forms::Wrapper<uniswap_v3::TicksMap, uniswap_v3::forms::MapOf<decltype(uniswap_v3::TicksMap::map),
                                                                                uniswap_v3::forms::IntKey<std::int32_t>,
                                                                                Codec<uniswap_v3::Tick>>> {};
template <>
struct Codec<uniswap_v3::TickBitmap>
    : uniswap_v3::forms::Wrapper<
          uniswap_v3::TickBitmap,
          uniswap_v3::forms::MapOf<decltype(uniswap_v3::TickBitmap::map), uniswap_v3::forms::IntKey<std::int16_t>,
                                   uniswap_v3::forms::Uint<wideint::U256, 256>>> {};
template <>
struct Codec<uniswap_v3::ObservationArray>
    : uniswap_v3::forms::Wrapper<
          uniswap_v3::ObservationArray,
          uniswap_v3::forms::MapOf<decltype(uniswap_v3::ObservationArray::map),
                                   uniswap_v3::forms::IntKey<std::uint16_t>, Codec<uniswap_v3::Observation>>> {};

}  // namespace kvq::serial

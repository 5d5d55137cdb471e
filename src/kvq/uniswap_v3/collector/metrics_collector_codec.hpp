/*
 * Gives each collector record a `Codec` by deriving it from `DeclaredRecord`. The field lists are
 * the `Description` specialisations beside the structs, which themselves name some of these codecs
 * for nested values. A specialisation has to be declared before anything instantiates that codec,
 * so code that reads or writes these records needs this header first.
 */
#pragma once
// Document forms of the metrics collector's records.
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/types/pool_forms.hpp"

namespace kvq::serial {

template <>
struct Codec<uniswap_v3::TickRange> : DeclaredRecord<uniswap_v3::TickRange> {};
template <>
struct Codec<uniswap_v3::ImpermanentLossOpenPosition> : DeclaredRecord<uniswap_v3::ImpermanentLossOpenPosition> {};
template <>
struct Codec<uniswap_v3::PositionLvr> : DeclaredRecord<uniswap_v3::PositionLvr> {};
template <>
struct Codec<uniswap_v3::ProtocolLvr> : DeclaredRecord<uniswap_v3::ProtocolLvr> {};
template <>
struct Codec<uniswap_v3::PositionMetrics> : DeclaredRecord<uniswap_v3::PositionMetrics> {};
template <>
struct Codec<uniswap_v3::UniswapV3MetricsCollector> : DeclaredRecord<uniswap_v3::UniswapV3MetricsCollector> {};

}  // namespace kvq::serial

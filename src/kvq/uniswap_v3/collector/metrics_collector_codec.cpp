/*
 * Lists the collector's record types for the serial read and write macro, from the nested
 * `TickRange` outwards to the collector that holds the rest.
 */
#include "kvq/uniswap_v3/collector/metrics_collector_codec.hpp"

#include "kvq/serial/record.hpp"

KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::TickRange)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::ImpermanentLossOpenPosition)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::PositionLvr)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::ProtocolLvr)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::PositionMetrics)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniswapV3MetricsCollector)

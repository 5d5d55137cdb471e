/*
 * Generates the serial read and write code for the five pool records in this one source.
 */
#include "kvq/uniswap_v3/state/pool_state_codec.hpp"

#include "kvq/serial/record.hpp"

KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Slot0)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Tick)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Position)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::Observation)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::uniswap_v3::UniswapV3State)

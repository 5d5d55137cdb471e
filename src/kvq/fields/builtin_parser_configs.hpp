#pragma once
// The metric-name documents stored in the program: Uniswap v3 pools and
// Compound v2. Each call reads and checks its stored text again; nothing is kept.
#include <expected>

#include "kvq/base/error_chain.hpp"
#include "kvq/fields/protocol_parser_config.hpp"

namespace kvq::fields {

// Failure: "Failed to parse uniswap_v3 metric name config" with the reader's error beneath.
std::expected<ProtocolParserConfig, ErrorChain> uniswap_v3_parser_config();
// Failure: "Failed to parse compound_v2 metric name config" with the reader's error beneath.
std::expected<ProtocolParserConfig, ErrorChain> compound_v2_parser_config();

}  // namespace kvq::fields

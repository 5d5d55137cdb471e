#pragma once
// The blockchain a market-data query reads; Ethereum is the only one.
#include <expected>
#include <string_view>

#include "kvq/metrics/metrics_error.hpp"

namespace kvq::metrics {

enum class Blockchain { Ethereum };

// Accepts exactly "Ethereum".
std::expected<Blockchain, MetricsError> parse_blockchain(std::string_view text);

std::string_view to_string(Blockchain chain);

}  // namespace kvq::metrics

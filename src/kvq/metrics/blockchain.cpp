/*
 * Converts a chain to and from its name; the match is exact and case-sensitive, and other text
 * yields an error that quotes it.
 */
#include "kvq/metrics/blockchain.hpp"

namespace kvq::metrics {

std::expected<Blockchain, MetricsError> parse_blockchain(std::string_view text) {
  if (text == "Ethereum") return Blockchain::Ethereum;
  return std::unexpected(MetricsError::unknown_blockchain(text));
}

std::string_view to_string(Blockchain chain) {
  switch (chain) {
    case Blockchain::Ethereum: return "Ethereum";
  }
  return "Ethereum";
}

}  // namespace kvq::metrics

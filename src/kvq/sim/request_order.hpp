#pragma once
// The order in which a block's requests execute.
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq/sim/tx_request.hpp"

namespace kvq::sim {

// A key whose unsigned order is the total order of doubles: -NaN < -inf < ... < -0.0
// < +0.0 < ... < +inf < +NaN. Negative values have all their bits flipped, the others
// their sign bit.
constexpr std::uint64_t total_order_key(double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) != 0 ? ~bits : bits ^ kSign;
}

// Merges the batches of the generators, given in the order the generators were asked,
// into execution order: by `order` under the total order above, then by the request's
// position in its own batch, then by the order of the batches. So requests of equal
// order interleave across generators: a0, b0, a1, b1. The requests are moved out of
// the batches.
std::vector<TxRequest> order_requests(std::span<std::vector<TxRequest>> batches);

}  // namespace kvq::sim

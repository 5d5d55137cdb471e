/*
 * Hands out numbers from one atomic counter, starting at 1; relaxed ordering is enough, since the
 * numbers guard no other memory.
 */
#include "kvq/spot/oracle_identity.hpp"

#include <atomic>

namespace kvq::spot {

std::uint64_t OracleIdentity::next() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace kvq::spot

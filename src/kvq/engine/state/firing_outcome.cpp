/*
 * Builds a failed firing's reason, skipping the first message of a longer chain: [w, a, b] gives
 * "a: b", while [a] alone stays "a".
 */
#include "kvq/engine/state/firing_outcome.hpp"

#include <cstddef>
#include <span>

namespace kvq::engine {

std::string FiringOutcome::reason() const {
  if (ran) return took_nothing;
  const std::span<const std::string> chain = ran.error().chain();
  std::string reason;
  for (std::size_t i = chain.size() > 1 ? 1 : 0; i < chain.size(); ++i) {
    if (!reason.empty()) reason += ": ";
    reason += chain[i];
  }
  return reason;
}

}  // namespace kvq::engine

#pragma once
// How one firing of an action ended, judged by one rule wherever a firing is judged:
// the run, and the build's trial of the period's first block. A firing failed when its
// protocol refused the request (which was undone) or ran it but said it took nothing
// (a burn of a range its owner holds nothing in); its reason is then the protocol's own
// words, and a wallet short of a token says by how much.
#include <string>

#include "kvq/sim/error_report.hpp"

namespace kvq::sim {
struct WalletShortfall;
}  // namespace kvq::sim

namespace kvq::engine {

struct FiringOutcome {
  sim::Result<void> ran;     // the request's result
  std::string took_nothing;  // for a request that ran, why its protocol says it took nothing

  bool failed() const noexcept { return !ran || !took_nothing.empty(); }
  // A failed firing's reason, the protocol's own words: what it refused, without the
  // run's words around it ("Transaction from … could not be executed. Reverting to the
  // previous block."), the rest of the failure's messages joined by ": "; or why it took
  // nothing.
  std::string reason() const;
  // What the wallet lacked, when a refusal said so.
  const sim::WalletShortfall* shortfall() const noexcept { return ran ? nullptr : ran.error().shortfall(); }
};

}  // namespace kvq::engine

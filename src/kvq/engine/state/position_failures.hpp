#pragma once
// Why the run's requests that were to open a labelled position failed: the latest per
// agent, protocol and label, so that a later error of reading that position can say
// why it does not exist. Kept beside the state the requests act on, never in it:
// undoing a failed request leaves this record, as it leaves the log. It is neither
// saved nor needed to run: a restored simulator starts with none, and its errors
// then say what they said before.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {

class PositionFailures {
 public:
  // Keeps `request`'s failure at `block` when it acted for an agent's wallet in `book`
  // and its protocol (among `protocols`) says it was to open a labelled position, in
  // place of an earlier one for the same position.
  void record(const sim::AddressBook& book, const sim::Protocols& protocols, const sim::TxRequest& request,
              std::uint64_t block, const sim::ErrorReport& failure);

  bool empty() const noexcept { return failures_.empty(); }
  // "alice.open.provide, a mint of position \"alice_range\" on weth_usdc at block 5,
  // failed (<the protocol's reason>)", the request named by its source; none when no
  // request of that agent for that position failed.
  std::optional<std::string> cause(std::string_view agent, const core::IdentifierOrAddr& protocol,
                                   std::string_view label) const;

 private:
  struct Failure {
    core::Identifier agent;  // whose wallet the request acted for
    core::IdentifierOrAddr protocol;
    core::ArcStr label;
    core::ArcStr source;  // the request's maker: an agent's event and action
    std::string action;   // the action's name in its payload, or "request"
    std::uint64_t block;
    std::string reason;
  };
  // Few: only failed openings of labelled positions, each position once.
  std::vector<Failure> failures_;
};

}  // namespace kvq::engine

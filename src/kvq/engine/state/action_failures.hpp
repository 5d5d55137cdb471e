#pragma once
// Which of the agents' actions never ran: each action the run watches (every action of a
// built document, or of a restored simulator's agents) counts the firings that failed
// until one runs, after which it is out of the count for good; each firing is judged by
// the one rule of firing_outcome.hpp (a request its protocol says took nothing counts as
// failed, with the protocol's words). Kept beside the state the requests act on, never
// in it: undoing a failed request leaves it, as it leaves the log. It is neither saved
// nor needed to run: a restored simulator counts from its restore, and says so.
//
// Only failures are counted; a request that runs costs one look at an empty table once
// every watched action has run, and one look-up before.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/engine/state/firing_outcome.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {

// An action that failed at every one of its firings, told once.
struct ActionNeverRan {
  std::string place;  // its document path, or its agent, event and action names
  bool since_restore = false;
  std::uint64_t failures = 0;
  std::uint64_t first_block = 0;
  std::string first_reason;      // as `told_reason` tells it
  bool warned_at_build = false;  // the first failure is the one the build's trial warned of
};

class ActionFailures {
 public:
  // Watches the action whose requests carry `source` (the very text, shared by every
  // copy of its request: two actions of one name are two actions), named `place`.
  void watch(const core::ArcStr& source, std::string place, bool since_restore);

  // `request` ran and took something: its action, if watched, ran.
  void ran(const sim::TxRequest& request) {
    if (!pending_.empty()) mark_ran(request.source.as_str().data());
  }
  // `request`'s firing at `block` failed as `outcome` says; `book` and `protocols` tell
  // its reason (`told_reason`), made only for an action's first failure.
  void failed(const sim::TxRequest& request, std::uint64_t block, const FiringOutcome& outcome,
              const sim::AddressBook& book, const sim::Protocols& protocols);

  // The actions whose requests carry `sources` were warned of at the build as refused at
  // `block`, the period's first: a run's word of one whose first failure that is says so.
  void warned_at_build(std::vector<core::ArcStr> sources, std::uint64_t block);

  // The watched actions that failed at every firing so far and were not told before,
  // in the order they were watched; each is told once.
  std::vector<ActionNeverRan> take_never_ran();

 private:
  struct Watched {
    core::ArcStr source;  // keeps the text whose address identifies the action
    ActionNeverRan count;
    bool told = false;
  };
  using Pending = std::pair<const char*, std::size_t>;

  // Where among `pending_` the action whose source's text lies at `source` is, or
  // would be.
  std::vector<Pending>::iterator pending_place(const char* source);
  // The place of the pending action of `source` in `watched_`; none when it is none.
  std::optional<std::size_t> pending(const char* source);
  // Puts `pending_` in order of address, each action once.
  void sort_pending();
  void mark_ran(const char* source);
  // Counts a failed firing of `request`'s action when it is watched and has not run; its
  // count when this is its first failure, to be told why.
  ActionNeverRan* count_failure(const sim::TxRequest& request);
  // Whether the build warned of `request`'s action as refused at `block`.
  bool build_warned(const sim::TxRequest& request, std::uint64_t block) const;

  std::vector<Watched> watched_;
  // The actions that have not run yet: the address of their source's text (shared by
  // every copy of their requests) and their place in `watched_`, by address. Few, and
  // fewer as the run goes on: looked up by bisection, with no hashing per request.
  // Watching appends, and the first look-up after sorts them once, so that watching a
  // document's actions costs one sort, not a move of every later entry at each watch.
  std::vector<Pending> pending_;
  bool pending_sorted_ = true;
  // The sources of the actions the build warned of, by the address of their text, and
  // the block it judged.
  std::vector<core::ArcStr> warned_sources_;
  std::uint64_t warned_block_ = 0;
};

// What a run tells of an action that never ran: "agents[1].strategy.continuous_events[0]
// .actions[0]: the action never ran: all 9 of its firings failed, the first at block
// 20220160: <its first reason>" ("its one firing failed, at block …" for one; "since the
// simulator was restored, the action never ran" for a restored run's).
std::string never_ran_text(const ActionNeverRan& action);

// A failed firing's reason as the run and the build tell it: the protocol's own words,
// a code it reports after its words in full (`ActionJudge::reason_in_words`), then the
// agent whose wallet sent the request and, for a wallet short of a token, what it lacks
// in whole tokens, as a person writes them, from the failure's own token and amount:
// "Wallet 0x… (WETH) is depleted, needed 399999999999999999273 more ! (the wallet of
// agent alice, 400 WETH short)", "expected a price limit on the side …: SPL (agent
// carol)". A sender that is no agent's gets the reason alone.
std::string told_reason(const FiringOutcome& outcome, const sim::TxRequest& request, const sim::AddressBook& book,
                        const sim::Protocols& protocols);

}  // namespace kvq::engine

#pragma once
// A protocol's judgement of the actions a document aims at it, made at the build by the
// protocol's own reading and conversion against the state it starts from, so that a
// document the protocol can never run is refused naming the field, and what it runs
// otherwise than written is warned of. The build only places each finding at the
// action's document path: the rules are the protocol's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::sim {

struct ActionFinding {
  std::string field;    // under the action: "args.price_lower", "name", or "" for the action itself
  std::string message;  // what was expected, and what the protocol does instead
  std::string cause{};  // the protocol's own text for the value; empty when the message says it
};

// One action of a document, in document order.
struct DocumentAction {
  const serial::Value& payload;  // {"name": ..., "args": ...}
  const core::EthAddr& sender;   // the acting agent's address
  std::string_view place;        // "agents[0].strategy.timed_events[1].actions[0]"
};

struct ActionJudgement {
  // The reader's own text when the action does not read; empty when it does.
  std::string unread;
  // Why it does not read (a value not of its argument's kind), or the value the
  // protocol refuses whatever its state.
  std::optional<ActionFinding> refusal;
  // What the protocol takes otherwise than written, and what its starting state
  // already refuses of an action due at the first block.
  std::vector<ActionFinding> warnings;
  // The label of the position the action opens as the run reads it (a mint's), when it
  // reads; none for an action that opens none.
  std::optional<core::ArcStr> opened_label;
};

// Judges a document's actions on one protocol in document order, remembering what
// earlier ones asked (a label's range). What the build asks of a protocol beyond its
// judgement is here too, each with a default, so that the build never asks what kind
// of protocol it holds.
class ActionJudge {
 public:
  virtual ~ActionJudge() = default;
  // Every name of the protocol's actions, for an action that names none of them.
  virtual std::vector<std::string_view> action_names() const = 0;
  // The arguments the action named `name` takes; none for a name that is no action.
  virtual std::vector<std::string_view> action_arguments(std::string_view name) const = 0;
  virtual ActionJudgement judge(const DocumentAction& action) = 0;
  // What the protocol is, as a warning of a key its actions do not read names it.
  virtual std::string_view kind() const { return "a protocol"; }
  // The price the protocol starts from of one whole `base` in whole `quote`; none for a
  // protocol that prices no such pair.
  virtual std::optional<double> starting_price(const core::TokenSymbol& /*base*/,
                                               const core::TokenSymbol& /*quote*/) const {
    return std::nullopt;
  }
  // Whether the build may run the protocol's requests on a copy of the starting state
  // to judge what the period's first block refuses: only for a protocol whose code
  // is the engine's own, never a user's.
  virtual bool runs_on_a_copy() const { return false; }
  // `reason`, the protocol's own text for a request it refused, as the build tells it:
  // a code the protocol reports (a require text of a contract) with its words before
  // it; the text itself by default.
  virtual std::string reason_in_words(std::string_view reason) const { return std::string(reason); }
};

}  // namespace kvq::sim

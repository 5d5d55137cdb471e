/*
 * Turns a failed request into a record of the labelled position it was to open, and later turns
 * that record into a phrase explaining why the position is missing. Writing and reading both scan
 * one small vector by agent, protocol and label, so each such triple has at most one entry,
 * holding its latest failure.
 */
#include "kvq/engine/state/position_failures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "kvq/base/debug_quote.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/protocol.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::engine {

namespace {

// The action's name as its payload gives it ({"name": ...}), or "request".
std::string action_name(const sim::TxRequest& request) {
  const std::optional<serial::Value> value = request.payload->json_value();
  // `name` points into `value`, so the text is copied out before `value` goes.
  const serial::Value* name = value ? value->find("name") : nullptr;
  if (name == nullptr || !name->is_text()) return "request";
  return std::string(name->as_text());
}

}  // namespace

void PositionFailures::record(const sim::AddressBook& book, const sim::Protocols& protocols,
                              const sim::TxRequest& request, std::uint64_t block, const sim::ErrorReport& failure) {
  const wallet::Wallet* wallet = book.wallets.find(request.sender);
  const sim::ProtocolPtr* protocol = protocols.find(request.protocol);
  if (wallet == nullptr || protocol == nullptr) return;  // not an agent's, or to no protocol
  // The protocol itself tells from the request whether a labelled position was to be opened;
  // without a label nothing is recorded.
  std::optional<core::ArcStr> label = (*protocol)->labelled_position(request);
  if (!label) return;
  Failure made{wallet->agent_name, request.protocol, std::move(*label), request.source, action_name(request), block,
               failure.alternate()};
  // The action and source are not compared: when another action of the agent fails for the same
  // label, it replaces the entry whole, block and reason included.
  const auto same = std::ranges::find_if(failures_, [&](const Failure& kept) {
    return kept.agent == made.agent && kept.protocol == made.protocol && kept.label == made.label;
  });
  if (same == failures_.end()) {
    failures_.push_back(std::move(made));
  } else {
    *same = std::move(made);
  }
}

std::optional<std::string> PositionFailures::cause(std::string_view agent, const core::IdentifierOrAddr& protocol,
                                                   std::string_view label) const {
  const auto found = std::ranges::find_if(failures_, [&](const Failure& kept) {
    return kept.agent.as_str() == agent && kept.protocol == protocol && kept.label.as_str() == label;
  });
  if (found == failures_.end()) return std::nullopt;
  return fmt::format("{}, a {} of position {} on {} at block {}, failed ({})", found->source.as_str(), found->action,
                     debug_quote(found->label.as_str()), found->protocol.as_str(), found->block, found->reason);
}

}  // namespace kvq::engine

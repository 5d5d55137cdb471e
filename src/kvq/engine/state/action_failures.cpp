/*
 * Keeps count of the failed firings of watched actions, so that those which failed without running
 * can be told once, with the reason of their first failure. `watch` adds a record to `watched_`
 * and an entry to `pending_` that pairs the address of the action's source text with the record's
 * position. Failures are counted through that entry, and `mark_ran` removes it. Lookups compare
 * addresses, not characters, so a request must carry the same text object that was watched.
 */
#include "kvq/engine/state/action_failures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "kvq/engine/state/action_check_work.hpp"
#include "kvq/sim/wallet_shortfall.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::engine {
namespace {

// `tokens` as a person writes an amount: six significant digits at most, never fewer
// than its whole part, without an exponent ("400" for 399.999999999999999273, "79999.9",
// "0.0015005", "123456789").
std::string in_few_digits(double tokens) {
  // The place of its first digit: 3 for 399.9…, -2 for 0.0015….
  const int magnitude = static_cast<int>(std::floor(std::log10(tokens))) + 1;
  // Six digits less those before the point: 399.9999 has magnitude 3, so 3 decimals give
  // "400.000", trimmed below to "400". 0.0015005 has magnitude -2 and gets 8 decimals. The amount
  // must be positive and finite for the logarithm to give a usable place.
  std::string text = fmt::format("{:.{}f}", tokens, std::max(0, 6 - magnitude));
  // Zeros are trimmed only after a point; without this check "400000" would shrink to "4".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// What is told beside a failure's reason: the agent that sent it and, for a wallet short
// of a token, what it lacks in whole tokens; nothing for a sender that is no agent.
std::string beside_reason(const FiringOutcome& outcome, const sim::TxRequest& request, const sim::AddressBook& book) {
  const wallet::Wallet* sender = book.wallets.find(request.sender);
  if (sender == nullptr) return "";
  if (const sim::WalletShortfall* short_of = outcome.shortfall()) {
    const wallet::Wallet* owner = book.wallets.find(short_of->owner);
    const std::string_view agent = (owner != nullptr ? owner : sender)->agent_name.as_str();
    const double tokens = short_of->units.to_f64_scaled(short_of->decimals);
    // Written as a negation so that NaN is caught too; such amounts are left out of the text and
    // never reach `in_few_digits`.
    if (!(tokens > 0.0) || !std::isfinite(tokens))
      return fmt::format(" (the wallet of agent {}, short of {})", agent, short_of->token.as_str());
    return fmt::format(" (the wallet of agent {}, {} {} short)", agent, in_few_digits(tokens),
                       short_of->token.as_str());
  }
  return fmt::format(" (agent {})", sender->agent_name.as_str());
}

}  // namespace

std::string told_reason(const FiringOutcome& outcome, const sim::TxRequest& request, const sim::AddressBook& book,
                        const sim::Protocols& protocols) {
  std::string reason = outcome.reason();
  const sim::ProtocolPtr* protocol = protocols.find(request.protocol);
  // With no such protocol, or no judge from it, the outcome's own reason stands.
  if (const std::unique_ptr<sim::ActionJudge> judge = protocol != nullptr ? (*protocol)->action_judge() : nullptr)
    reason = judge->reason_in_words(reason);
  return reason + beside_reason(outcome, request, book);
}

std::string never_ran_text(const ActionNeverRan& action) {
  const std::string_view warned = action.warned_at_build ? ", as the build warned" : "";
  const std::string firings = action.failures == 1
                                  ? fmt::format("its one firing failed, at block {}{}", action.first_block, warned)
                                  : fmt::format("all {} of its firings failed, the first at block {}{}",
                                                action.failures, action.first_block, warned);
  return fmt::format("{}: {}the action never ran: {}: {}", action.place,
                     action.since_restore ? "since the simulator was restored, " : "", firings, action.first_reason);
}

// Gives the first entry whose address is not below `source`, which may be another action's or the
// end, so callers compare the address before using it. `std::less` orders pointers into unrelated
// texts, which a plain `<` does not promise.
std::vector<ActionFailures::Pending>::iterator ActionFailures::pending_place(const char* source) {
  if (!pending_sorted_) sort_pending();
  return std::ranges::lower_bound(pending_, source, std::less<const char*>{}, &Pending::first);
}

// Equal addresses are ordered by position in `watched_`, so the earliest watch comes first and is
// the one kept. Entries (A,0), (B,1), (A,2), with A below B, become (A,0), (B,1), and record 2 is
// marked as told.
void ActionFailures::sort_pending() {
  std::ranges::sort(pending_, [](const Pending& a, const Pending& b) {
    return a.first == b.first ? a.second < b.second : std::less<const char*>{}(a.first, b.first);
  });
  // One action watched again (its requests' text met twice) is one action: its first
  // watch counts, and the later one is never told.
  std::size_t kept = 0;
  for (const Pending& entry : pending_) {
    if (kept > 0 && pending_[kept - 1].first == entry.first) {
      watched_[entry.second].told = true;
      continue;
    }
    pending_[kept++] = entry;
  }
  action_check_work().record_moves += kept;
  pending_.resize(kept);
  pending_sorted_ = true;
}

std::optional<std::size_t> ActionFailures::pending(const char* source) {
  const auto at = pending_place(source);
  if (at == pending_.end() || at->first != source) return std::nullopt;
  return at->second;
}

// Once the entry is gone, later failures of the action find nothing to count. Erasing keeps the
// rest in order, so no new sort is needed.
void ActionFailures::mark_ran(const char* source) {
  const auto at = pending_place(source);
  if (at != pending_.end() && at->first == source) pending_.erase(at);
}

void ActionFailures::watch(const core::ArcStr& source, std::string place, bool since_restore) {
  // The position is read before the record is added below, so it is the one the record will get.
  // Sorting waits for the next lookup, and a run of watches costs one sort.
  pending_.push_back(Pending{source.as_str().data(), watched_.size()});
  ++action_check_work().record_moves;
  pending_sorted_ = false;
  ActionNeverRan count;
  count.place = std::move(place);
  count.since_restore = since_restore;
  watched_.push_back({source, std::move(count)});
}

ActionNeverRan* ActionFailures::count_failure(const sim::TxRequest& request) {
  const std::optional<std::size_t> place = pending(request.source.as_str().data());
  if (!place) return nullptr;
  ActionNeverRan& count = watched_[*place].count;
  // Only the first failure gets the record back, to have its block and reason filled in; later
  // ones just raise the count.
  return count.failures++ == 0 ? &count : nullptr;
}

void ActionFailures::warned_at_build(std::vector<core::ArcStr> sources, std::uint64_t block) {
  // Sorted by address, the order `build_warned` searches in.
  std::ranges::sort(sources, std::less<const char*>{},
                    [](const core::ArcStr& source) { return source.as_str().data(); });
  warned_sources_ = std::move(sources);
  warned_block_ = block;
}

bool ActionFailures::build_warned(const sim::TxRequest& request, std::uint64_t block) const {
  return block == warned_block_ &&
         std::ranges::binary_search(warned_sources_, request.source.as_str().data(), std::less<const char*>{},
                                    [](const core::ArcStr& source) { return source.as_str().data(); });
}

void ActionFailures::failed(const sim::TxRequest& request, std::uint64_t block, const FiringOutcome& outcome,
                            const sim::AddressBook& book, const sim::Protocols& protocols) {
  if (ActionNeverRan* first = count_failure(request)) {
    first->first_block = block;
    first->first_reason = told_reason(outcome, request, book, protocols);
    first->warned_at_build = build_warned(request, block);
  }
}

std::vector<ActionNeverRan> ActionFailures::take_never_ran() {
  std::vector<ActionNeverRan> never_ran;
  for (Watched& watched : watched_) {
    // The lookup leaves out actions whose entry `mark_ran` removed. It may sort `pending_` and
    // mark records as told, but it does not resize `watched_`, so the loop stays valid.
    if (watched.told || watched.count.failures == 0 || !pending(watched.source.as_str().data())) continue;
    watched.told = true;
    never_ran.push_back(watched.count);
  }
  return never_ran;
}

}  // namespace kvq::engine

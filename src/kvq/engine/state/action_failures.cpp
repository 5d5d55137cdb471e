#include "kvq/engine/state/action_failures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "kvq/engine/state/action_check_work.hpp"
#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::engine {
namespace {

// `units`, an amount in smallest units written in decimal digits (a point allowed), in
// whole tokens of `decimals` decimals, exactly: "480000000000000000000" and 18 give
// "480"; none when it is no such amount.
std::optional<std::string> in_whole_tokens(std::string_view units, unsigned decimals) {
  const std::size_t point = units.find('.');
  std::string digits(units.substr(0, point));
  std::string fraction(point == std::string_view::npos ? std::string_view() : units.substr(point + 1));
  const auto all_digits = [](std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (digits.empty() || !all_digits(digits) || !all_digits(fraction)) return std::nullopt;
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  fraction.insert(0, digits.substr(digits.size() - decimals));
  digits.resize(digits.size() - decimals);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? digits : digits + "." + fraction;
}

// The amount and token of the pool's text of a wallet short of a token, as the pool
// writes it for `sender`'s wallet, in whole tokens, or none when `reason` is another text.
// `metadata` knows the token's decimals: the sender's wallet, or any other that holds it
// (an agent configured without a wallet has no metadata of its own).
std::optional<std::string> shortfall_in_tokens(std::string_view reason, const core::EthAddr& sender,
                                               const wallet::TokensMetadata& metadata) {
  constexpr std::string_view kMarker = "\x1f";
  for (const auto& [token, known] : metadata) {
    const std::string form = uniswap_v3::depleted_wallet(sender, token.as_str(), kMarker).to_string();
    const std::size_t at = form.find(kMarker);
    const std::string_view before = std::string_view(form).substr(0, at);
    const std::string_view after = std::string_view(form).substr(at + kMarker.size());
    if (reason.size() <= before.size() + after.size() || !reason.starts_with(before) || !reason.ends_with(after))
      continue;
    const std::string_view units = reason.substr(before.size(), reason.size() - before.size() - after.size());
    if (auto tokens = in_whole_tokens(units, known.decimals)) return fmt::format("{} {}", *tokens, token);
  }
  return std::nullopt;
}

}  // namespace

std::string with_agent_beside(std::string_view reason, const core::EthAddr& sender, const sim::AddressBook& book) {
  const wallet::Wallet* wallet = book.wallets.find(sender);
  if (wallet == nullptr) return std::string(reason);
  std::optional<std::string> short_of = shortfall_in_tokens(reason, sender, wallet->tokens_metadata);
  for (auto other = book.wallets.begin(); !short_of && other != book.wallets.end(); ++other)
    short_of = shortfall_in_tokens(reason, sender, other->second.tokens_metadata);
  if (short_of)
    return fmt::format("{} (the wallet of agent {}, {} short)", reason, wallet->agent_name.as_str(), *short_of);
  return fmt::format("{} (agent {})", reason, wallet->agent_name.as_str());
}

std::string never_ran_text(const ActionNeverRan& action) {
  const std::string firings =
      action.failures == 1
          ? fmt::format("its one firing failed, at block {}", action.first_block)
          : fmt::format("all {} of its firings failed, the first at block {}", action.failures, action.first_block);
  return fmt::format("{}: {}the action never ran: {}: {}", action.place,
                     action.since_restore ? "since the simulator was restored, " : "", firings, action.first_reason);
}

std::vector<ActionFailures::Pending>::iterator ActionFailures::pending_place(const char* source) {
  if (!pending_sorted_) sort_pending();
  return std::ranges::lower_bound(pending_, source, std::less<const char*>{}, &Pending::first);
}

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

void ActionFailures::mark_ran(const char* source) {
  const auto at = pending_place(source);
  if (at != pending_.end() && at->first == source) pending_.erase(at);
}

void ActionFailures::watch(const core::ArcStr& source, std::string place, bool since_restore) {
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
  return count.failures++ == 0 ? &count : nullptr;
}

void ActionFailures::failed(const sim::TxRequest& request, std::uint64_t block, const sim::ErrorReport& failure,
                            const sim::AddressBook& book) {
  if (ActionNeverRan* first = count_failure(request)) {
    first->first_block = block;
    first->first_reason = with_agent_beside(refusal_reason(failure), request.sender, book);
  }
}

void ActionFailures::took_nothing(const sim::TxRequest& request, std::uint64_t block, std::string_view reason,
                                  const sim::AddressBook& book) {
  if (ActionNeverRan* first = count_failure(request)) {
    first->first_block = block;
    first->first_reason = with_agent_beside(reason, request.sender, book);
  }
}

std::vector<ActionNeverRan> ActionFailures::take_never_ran() {
  std::vector<ActionNeverRan> never_ran;
  for (Watched& watched : watched_) {
    if (watched.told || watched.count.failures == 0 || !pending(watched.source.as_str().data())) continue;
    watched.told = true;
    never_ran.push_back(watched.count);
  }
  return never_ran;
}

}  // namespace kvq::engine

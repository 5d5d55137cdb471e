#pragma once
// A wallet's holding of one token through a run of changes a protocol makes while a
// transaction runs: a credit, then the holding set after a payment. The entry is found
// once and written once, by `commit`, with one record; undoing that record restores the
// holding as it stood before the run, which is all a failed transaction needs. Each
// change reads and logs as `collect_to_wallet` and `set_value` do, and creates the
// entry as they would.
#include <cstddef>
#include <optional>

#include "kvq/wallet/detail/holding_messages.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet {

class HoldingEntry {
 public:
  // `wallet` and `token` must outlive the entry. `hint`: where the holding probably
  // stands in the wallet's holdings; that place is looked at first, so a right hint
  // costs one comparison instead of a look-up by the token.
  HoldingEntry(const WalletView& wallet, const TokenSymbol& token, std::size_t hint = 0);
  HoldingEntry(const WalletView& wallet, TokenSymbol&& token, std::size_t hint = 0) = delete;

  // Where the entry stood in the holdings' order; none when it had none.
  std::optional<std::size_t> position() const { return position_; }
  // The holding as the changes so far leave it; 0 without an entry.
  const Decimal& value() const { return value_; }
  // Adds `amount`, as `collect_to_wallet`; `total` is `value() + amount`, which a
  // caller checking the sum before it moves anything has already worked out.
  void collect(const Decimal& amount, const Decimal& total, const ActionName& action_name);
  // Replaces the holding, as `set_value`.
  void set(const Decimal& value);
  // Writes the holding when a change was made, creating its entry where it had none.
  void commit() const;
  // Writes this holding, then `other` (another token's entry over the same wallet view),
  // as `commit` writes each; where both changed and both had entries, one record undoes
  // the two.
  void commit_with(const HoldingEntry& other) const;

 private:
  // Writes the changed value over the entry found at the start; returns the record of
  // the value before.
  revertible::change_t<Holdings>::Update write_in_place() const;

  const WalletView& wallet_;
  const TokenSymbol& token_;
  std::optional<std::size_t> position_;  // of the entry, in the holdings' order
  Decimal value_;
  bool changed_ = false;
};

// Inline: a settlement finds two holdings for every request.
inline HoldingEntry::HoldingEntry(const WalletView& wallet, const TokenSymbol& token, std::size_t hint)
    : wallet_(wallet), token_(token), position_(wallet->holdings.position(token_, hint)) {
  if (position_) value_ = (wallet->holdings.begin() + static_cast<std::ptrdiff_t>(*position_))->second;
}

// Inline, like the constructor: a settlement moves each holding once or twice.
inline void HoldingEntry::collect(const Decimal& amount, const Decimal& total, const ActionName& action_name) {
  detail::log_collected(token_, amount, action_name);
  value_ = total;
  changed_ = true;
}

inline void HoldingEntry::set(const Decimal& value) {
  detail::log_set(token_, value);
  value_ = value;
  changed_ = true;
}

}  // namespace kvq::wallet

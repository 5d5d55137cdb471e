#include "kvq/wallet/holding_entry.hpp"

#include <optional>
#include <utility>

#include "kvq/wallet/detail/holding_messages.hpp"

namespace kvq::wallet {

HoldingEntry::HoldingEntry(const WalletView& wallet, const TokenSymbol& token, std::size_t hint)
    : wallet_(wallet), token_(token), position_(wallet->holdings.position(token_, hint)) {
  if (position_) value_ = (wallet->holdings.begin() + static_cast<std::ptrdiff_t>(*position_))->second;
}

void HoldingEntry::collect(const Decimal& amount, const Decimal& total, const ActionName& action_name) {
  detail::log_collected(token_, amount, action_name);
  value_ = total;
  changed_ = true;
}

void HoldingEntry::set(const Decimal& value) {
  detail::log_set(token_, value);
  value_ = value;
  changed_ = true;
}

void HoldingEntry::commit() const {
  if (!changed_) return;
  if (!position_) {
    wallet_.field<&Wallet::holdings>().insert(token_, value_);
    return;
  }
  // The entry found at the start, written in place; its record holds the value before.
  using HoldingsChange = revertible::change_t<Holdings>;
  Decimal& held = (wallet_.get_mut().holdings.begin() + static_cast<std::ptrdiff_t>(*position_))->second;
  Decimal before = std::exchange(held, value_);
  wallet_.record(revertible::change_t<Wallet>{revertible::FieldChange<&Wallet::holdings>{
      HoldingsChange{typename HoldingsChange::Update{token_, std::move(before)}}}});
}

}  // namespace kvq::wallet

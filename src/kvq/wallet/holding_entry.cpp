#include "kvq/wallet/holding_entry.hpp"

#include <optional>
#include <utility>

#include "kvq/revertible/made_in_place.hpp"

namespace kvq::wallet {

using revertible::change_t;
using HoldingsChange = change_t<Holdings>;
static_assert(HoldingsChange::kHasUpdatePair, "two holdings settle with one record");

// Inline: a settlement writes two holdings at once.
inline HoldingsChange::Update HoldingEntry::write_in_place() const {
  Decimal& held = (wallet_.get_mut().holdings.begin() + static_cast<std::ptrdiff_t>(*position_))->second;
  return HoldingsChange::Update{token_, std::exchange(held, value_)};
}

void HoldingEntry::commit() const {
  if (!changed_) return;
  if (!position_) {
    wallet_.field<&Wallet::holdings>().insert(token_, value_);
    return;
  }
  wallet_.record_field<&Wallet::holdings>(HoldingsChange{write_in_place()});
}

void HoldingEntry::commit_with(const HoldingEntry& other) const {
  if (!changed_ || !other.changed_ || !position_ || !other.position_) {
    commit();
    other.commit();
    return;
  }
  // The record made where it lives, not level by level, each update in its half of the
  // pair: the pair's halves are made in order, this entry written first, then the other.
  const auto mine = [&] { return write_in_place(); };
  const auto others = [&] { return other.write_in_place(); };
  using Made = revertible::MadeInPlace<HoldingsChange::Update, decltype(mine)>;
  using OthersMade = revertible::MadeInPlace<HoldingsChange::Update, decltype(others)>;
  const auto both = [&] {
    return HoldingsChange{decltype(HoldingsChange::record){std::in_place_type<HoldingsChange::UpdatePair>, Made{mine},
                                                           OthersMade{others}}};
  };
  wallet_.record_field<&Wallet::holdings>(revertible::MadeInPlace<HoldingsChange, decltype(both)>{both});
}

}  // namespace kvq::wallet

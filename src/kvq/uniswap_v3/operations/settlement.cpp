// Token movements between the pool and its callers' wallets, and collect. The pool
// holds no balances: a mint or a swap's input is paid out of the owner's wallet, a
// swap's output and collected tokens are credited to it. Both go through the wallet's
// recorded operations, so a failed request undoes them with the pool's own changes.
#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/log/log.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/operations/collector_updates.hpp"
#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"

namespace kvq::uniswap_v3::detail {

using wideint::u128;
using wideint::U256;

namespace {

// Built once: the wallet takes the reason as a string, and a fresh one per credit cost
// an allocation each.
const wallet::ActionName& collect_reason() {
  static const wallet::ActionName reason{std::string("UniswapV3 collect wallet")};
  return reason;
}

[[gnu::cold, gnu::noinline]] sim::ErrorReport amount_out_of_range(const U256& amount) {
  return value_out_of_range("token amount", wideint::to_string(amount));
}

// A token amount as a holding; the wallet's decimals carry 96 bits. Inline, with the
// refusal kept apart: a swap converts four amounts.
inline sim::Result<decimal::Decimal> to_decimal(const U256& amount) {
  // Wider than 96 bits: a bit set in the top half of the second limb or above.
  if (((amount.limbs[1] >> 32) | amount.limbs[2] | amount.limbs[3]) != 0) [[unlikely]]
    return std::unexpected(amount_out_of_range(amount));
  return decimal::Decimal::from_parts(amount.low128(), 0, false);
}

// `before` moved by `amount`: a swap moves one token each way, and the other side's
// zero leaves the holding as it is. Zero and NaN go through the arithmetic, which
// writes them in its own form.
decimal::Decimal moved(const decimal::Decimal& before, const decimal::Decimal& amount, bool added) {
  if (amount.is_zero() && !before.is_nan() && !before.is_zero()) return before;
  return added ? before + amount : before - amount;
}

}  // namespace

sim::Result<std::uint32_t> block_timestamp(const sim::ClockReading& clock) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(clock.timestamp()).time_since_epoch().count();
  if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(value_out_of_range("block time", std::to_string(seconds)));
  return static_cast<std::uint32_t>(seconds);
}

void OwnerHoldings::WalletRecorder::operator()(WalletChange&& change) const {
  sim::record_wallet_change(holdings->call_.shared.address_book, holdings->owner_.address, std::move(change));
}

void OwnerHoldings::WalletRecorder::operator()(const revertible::ErasedMaker<WalletChange>& make) const {
  sim::record_wallet_change(holdings->call_.shared.address_book, holdings->owner_.address, make);
}

OwnerHoldings::OwnerHoldings(const PoolCall& call, const Owner& owner) : call_(call), owner_(owner) {
  if (owner.wallet == nullptr) return;
  wallet_.emplace(*owner.wallet, WalletRecorder{this});
  const Pair<std::size_t> places = call.holding_places != nullptr ? *call.holding_places : Pair<std::size_t>{0, 1};
  first_.emplace(*wallet_, call.pool.token.first, places.first);
  second_.emplace(*wallet_, call.pool.token.second, places.second);
  // A pool of one token on both sides settles both amounts with one holding. Tokens held
  // at one place are one token, and at two places two; only where the wallet holds
  // neither are the symbols compared.
  if (first_->position() == second_->position() &&
      (first_->position() || call.pool.token.first == call.pool.token.second))
    second_.reset();
  if (call.holding_places == nullptr) return;
  if (first_->position()) call.holding_places->first = *first_->position();
  if (second_ && second_->position()) call.holding_places->second = *second_->position();
}

const core::TokenSymbol& OwnerHoldings::token(std::size_t token) const {
  return token == 0 ? call_.pool.token.first : call_.pool.token.second;
}

sim::Result<void> OwnerHoldings::credit(const U256& amount0, const U256& amount1) {
  if (!first_) return {};
  const decimal::Decimal credits[] = {KVQ_TRY(to_decimal(amount0)), KVQ_TRY(to_decimal(amount1))};
  // A sum past the decimal range would leave the holding absent rather than larger.
  // Each credit is checked against the holding as it stands; the sums checked are the
  // totals credited, save where one holding takes both credits in turn.
  decimal::Decimal totals[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const decimal::Decimal& before = side(i).value();
    totals[i] = moved(before, credits[i], true);
    if (!before.is_nan() && totals[i].is_nan())
      return std::unexpected(value_out_of_range("credit", credits[i].to_string()));
  }
  if (!second_) totals[1] = totals[0] + credits[1];
  KVQ_DEBUG("uniswap_v3_native::protocol", "UniswapV3::do_collect_wallet, amount: Pair({}, {})",
            wideint::to_string(amount0), wideint::to_string(amount1));
  for (std::size_t i = 0; i < 2; ++i) side(i).collect(credits[i], totals[i], collect_reason());
  return {};
}

sim::Result<void> OwnerHoldings::pay(const U256& amount0, const U256& amount1) {
  if (!first_) return {};
  const decimal::Decimal paid[] = {KVQ_TRY(to_decimal(amount0)), KVQ_TRY(to_decimal(amount1))};
  decimal::Decimal after[2];
  after[0] = moved(side(0).value(), paid[0], false);
  // One holding on both sides pays the second amount out of what the first left.
  after[1] = moved(second_ ? side(1).value() : after[0], paid[1], false);
  for (std::size_t i = 0; i < 2; ++i) {
    if (after[i].is_nan() || after[i].is_negative()) {
      const decimal::Decimal shortfall = decimal::Decimal{} - after[i];
      const std::uint8_t decimals = i == 0 ? call_.pool.token_decimals.first : call_.pool.token_decimals.second;
      return std::unexpected(depleted_wallet(owner_.address, token(i), shortfall, decimals));
    }
  }
  for (std::size_t i = 0; i < 2; ++i) side(i).set(after[i]);
  return {};
}

void OwnerHoldings::commit() const {
  if (!first_) return;
  if (second_) return first_->commit_with(*second_);
  first_->commit();
}

sim::Result<void> credit_wallet(const PoolCall& call, const Owner& owner, const U256& amount0, const U256& amount1) {
  OwnerHoldings holdings(call, owner);
  KVQ_TRY(holdings.credit(amount0, amount1));
  holdings.commit();
  return {};
}

sim::Result<void> pay(const PoolCall& call, const Owner& owner, const U256& amount0, const U256& amount1) {
  OwnerHoldings holdings(call, owner);
  KVQ_TRY(holdings.pay(amount0, amount1));
  holdings.commit();
  return {};
}

sim::Result<void> collect(const PoolCall& call, const core::EthAddr& address, const RawCollect& action) {
  const Owner owner = find_owner(call, address);
  if (owner.wallet == nullptr) return {};
  const TickRange range{action.tick.tick_lower.value, action.tick.tick_upper.value};
  const PoolWriter::Lent<Position> found = call.state.find_position(address, range);
  if (!found) return {};
  Position position = *found;
  const u128 amount0 = std::min(action.amount_requested.amount_0_requested.value, position.tokens_owed.first);
  const u128 amount1 = std::min(action.amount_requested.amount_1_requested.value, position.tokens_owed.second);
  position.tokens_owed.first -= amount0;
  position.tokens_owed.second -= amount1;
  call.state.replace_position(address, range, found, position);
  KVQ_TRY(record_collect(call.state, CollectReport{address, range, amount0, amount1}));
  return credit_wallet(call, owner, U256::from_u128(amount0), U256::from_u128(amount1));
}

}  // namespace kvq::uniswap_v3::detail

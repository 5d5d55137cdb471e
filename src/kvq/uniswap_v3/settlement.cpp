// Token movements between the pool and its callers' wallets, and collect. The pool
// holds no balances: a mint or a swap's input is paid out of the owner's wallet, a
// swap's output and collected tokens are credited to it. Both go through the wallet's
// recorded operations, so a failed request undoes them with the pool's own changes.
#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/log/log.hpp"
#include "kvq/uniswap_v3/collector_updates.hpp"
#include "kvq/uniswap_v3/detail/pool_operations.hpp"
#include "kvq/uniswap_v3/pool_error.hpp"

namespace kvq::uniswap_v3 {

sim::ErrorReport liquidity_change_error(std::string_view amount_text) {
  return sim::ErrorReport::msg(fmt::format("Liquidity amount {} does not fit a signed 128-bit change", amount_text));
}

sim::ErrorReport value_out_of_range(std::string_view what, std::string_view value_text) {
  return sim::ErrorReport::msg(fmt::format("The {} {} is too large for the pool", what, value_text));
}

sim::ErrorReport depleted_wallet(const core::EthAddr& owner, std::string_view token, std::string_view shortfall) {
  return sim::ErrorReport::msg(
      fmt::format("Wallet {} ({}) is depleted, needed {} more !", owner.checksummed(), token, shortfall));
}

}  // namespace kvq::uniswap_v3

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

// A token amount as a holding; the wallet's decimals carry 96 bits.
sim::Result<decimal::Decimal> to_decimal(const U256& amount) {
  if (amount.bit_width() > 96) return std::unexpected(value_out_of_range("token amount", wideint::to_string(amount)));
  return decimal::Decimal::from_parts(amount.low128(), 0, false);
}

decimal::Decimal holding(const wallet::WalletView& wallet, const core::TokenSymbol& token) {
  const decimal::Decimal* found = wallet->holdings.find(token);
  return found != nullptr ? *found : decimal::Decimal{};
}

}  // namespace

sim::Result<std::uint32_t> block_timestamp(const sim::ClockReading& clock) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(clock.timestamp()).time_since_epoch().count();
  if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(value_out_of_range("block time", std::to_string(seconds)));
  return static_cast<std::uint32_t>(seconds);
}

Owner find_owner(const PoolCall& call, const core::EthAddr& address) {
  return Owner{address, sim::wallet_mut(call.shared.address_book, address)};
}

sim::Result<void> credit_wallet(const PoolCall& call, const Owner& owner, const U256& amount0, const U256& amount1) {
  const auto& wallet = owner.wallet;
  if (!wallet) return {};
  const decimal::Decimal credit0 = KVQ_TRY(to_decimal(amount0));
  const decimal::Decimal credit1 = KVQ_TRY(to_decimal(amount1));
  // A sum past the decimal range would leave the holding absent rather than larger.
  for (const auto& [credit, token] :
       {std::pair{&credit0, &call.pool.token.first}, std::pair{&credit1, &call.pool.token.second}}) {
    const decimal::Decimal before = holding(*wallet, *token);
    if (!before.is_nan() && (before + *credit).is_nan())
      return std::unexpected(value_out_of_range("credit", credit->to_string()));
  }
  KVQ_DEBUG("uniswap_v3_native::protocol", "UniswapV3::do_collect_wallet, amount: Pair({}, {})",
            wideint::to_string(amount0), wideint::to_string(amount1));
  wallet::collect_to_wallet(*wallet, call.pool.token.first, credit0, collect_reason());
  wallet::collect_to_wallet(*wallet, call.pool.token.second, credit1, collect_reason());
  return {};
}

sim::Result<void> pay(const PoolCall& call, const Owner& owner, const U256& amount0, const U256& amount1) {
  const auto& wallet = owner.wallet;
  if (!wallet) return {};
  const decimal::Decimal after0 = holding(*wallet, call.pool.token.first) - KVQ_TRY(to_decimal(amount0));
  const decimal::Decimal after1 = holding(*wallet, call.pool.token.second) - KVQ_TRY(to_decimal(amount1));
  for (const auto& [after, token] :
       {std::pair{&after0, &call.pool.token.first}, std::pair{&after1, &call.pool.token.second}}) {
    if (after->is_nan() || after->is_negative()) {
      const decimal::Decimal shortfall = decimal::Decimal{} - *after;
      return std::unexpected(depleted_wallet(owner.address, token->as_str(), shortfall.to_string()));
    }
  }
  wallet::set_value(*wallet, call.pool.token.first, after0);
  wallet::set_value(*wallet, call.pool.token.second, after1);
  return {};
}

sim::Result<void> collect(const PoolCall& call, const core::EthAddr& address, const RawCollect& action) {
  const Owner owner = find_owner(call, address);
  if (!owner.wallet) return {};
  const TickRange range{action.tick.tick_lower.value, action.tick.tick_upper.value};
  const Position* found = call.state.find_position(address, range);
  if (found == nullptr) return {};
  Position position = *found;
  const u128 amount0 = std::min(action.amount_requested.amount_0_requested.value, position.tokens_owed.first);
  const u128 amount1 = std::min(action.amount_requested.amount_1_requested.value, position.tokens_owed.second);
  position.tokens_owed.first -= amount0;
  position.tokens_owed.second -= amount1;
  call.state.put_position(address, range, position);
  KVQ_TRY(record_collect(call.state, CollectReport{address, range, amount0, amount1}));
  return credit_wallet(call, owner, U256::from_u128(amount0), U256::from_u128(amount1));
}

}  // namespace kvq::uniswap_v3::detail

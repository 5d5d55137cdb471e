#pragma once
// The pool's four operations and the steps they share, over one request's view of the
// pool state (PoolWriter) and of the shared state (wallets).
#include <cstdint>
#include <optional>
#include <span>

#include "kvq/core/eth_address.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"
#include "kvq/uniswap_v3/operations/collector_updates.hpp"
#include "kvq/uniswap_v3/state/pool_params.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"
#include "kvq/wallet/holding_entry.hpp"
#include "kvq/wideint/int256.hpp"

namespace kvq::uniswap_v3::detail {

// 1.0 in Q128.128, the scale of fee growth.
inline constexpr wideint::U256 Q128 = wideint::U256::pow2(128);

// What one request works with. `spots` prices token1 in the numeraire for the metrics
// collector's position records; none where no oracle is reachable. `holding_places`:
// where the last wallet settled with held the pool's two tokens, looked at first in the
// next (wallets made alike list their tokens alike); none: each is looked up.
struct PoolCall {
  const PoolParams& pool;
  const sim::ClockReading& clock;
  sim::SharedStateCtx& shared;
  PoolWriter& state;
  const fields::SpotPrices* spots = nullptr;
  Pair<std::size_t>* holding_places = nullptr;
  std::size_t* owner_place = nullptr;
};

// The block's time as unsigned 32-bit seconds; a time outside that range is refused.
sim::Result<std::uint32_t> block_timestamp(const sim::ClockReading& clock);

// A liquidity amount as a signed change (+amount or −amount); one beyond the signed
// 128-bit range is refused.
sim::Result<wideint::i128> liquidity_change(wideint::u128 amount, bool negative);

// Returns (amount0, amount1): positive into the pool, negative out of it.
sim::Result<std::pair<wideint::I256, wideint::I256>> swap(const PoolCall& call, const core::EthAddr& owner,
                                                          const RawSwap& action);
sim::Result<void> mint(const PoolCall& call, const core::EthAddr& owner, const RawMint& action);
sim::Result<void> burn_action(const PoolCall& call, const core::EthAddr& owner, const RawBurn& action);
sim::Result<void> collect(const PoolCall& call, const core::EthAddr& owner, const RawCollect& action);

struct BurnResult {
  std::optional<core::EthAddr> owner;  // the position owner, when there is one
  TickRange range;
  wideint::u128 liquidity = 0;
  wideint::U256 amount0;
  wideint::U256 amount1;
};

// The position update shared by mint, burn and the swap's refresh of touched
// positions; (amount0, amount1) are owed to the pool when positive.
sim::Result<std::pair<wideint::I256, wideint::I256>> modify_position(const PoolCall& call,
                                                                     const std::optional<core::EthAddr>& owner,
                                                                     const TickRange& range, wideint::i128 change);
sim::Result<BurnResult> burn(const PoolCall& call, const std::optional<core::EthAddr>& owner, const TickRange& range,
                             wideint::u128 amount);

// The swap's refresh of the positions its price move touched: each as a burn of
// nothing would have it (fees earned since its last update), then its owner's record;
// the first failure stops the refresh. For a swap that has read the block's time: a
// burn's check of it cannot fail here, and is not repeated.
sim::Result<void> refresh_touched(const PoolCall& call, std::span<const PositionRef> touched);

// An action's owner and its wallet, looked up once per action; none when the address
// book holds no wallet there. The wallet is changed only through `OwnerHoldings`, which
// records every change in the request's log.
struct Owner {
  core::EthAddr address;
  wallet::Wallet* wallet = nullptr;
};
// Inline: every request looks up its owner.
inline Owner find_owner(const PoolCall& call, const core::EthAddr& address) {
  auto& wallets = call.shared.address_book.get_mut().wallets;
  if (call.owner_place == nullptr) return Owner{address, wallets.find(address)};
  return Owner{address, wallets.find(address, *call.owner_place)};
}

// The position owner of a mint or burn: the owner when it has a wallet.
std::optional<core::EthAddr> position_owner(const Owner& owner);

// The owner's holdings of the pool's two tokens while a request settles with it: each
// found once, credited and debited in the order the request moves them, and written
// once, by `commit`, when every movement has passed its checks (a failed request is
// undone whole, so nothing it would have written before the failure is needed). An
// owner without a wallet moves nothing. An amount the wallet's decimals cannot carry is
// refused; `pay` checks both tokens before it moves either.
class OwnerHoldings {
 public:
  // `call` and `owner` must outlive the holdings.
  OwnerHoldings(const PoolCall& call, const Owner& owner);
  // Its view of the wallet records through a pointer to it.
  OwnerHoldings(const OwnerHoldings&) = delete;
  OwnerHoldings& operator=(const OwnerHoldings&) = delete;
  sim::Result<void> credit(const wideint::U256& amount0, const wideint::U256& amount1);
  sim::Result<void> pay(const wideint::U256& amount0, const wideint::U256& amount1);
  void commit() const;

 private:
  // Hands a change of the wallet to the address book's log under the owner's address
  // (`sim::record_wallet_change`). One pointer, so the wallet's view holds it in place.
  struct WalletRecorder {
    using WalletChange = sim::WalletChange;
    const OwnerHoldings* holdings;
    void operator()(WalletChange&& change) const;
    void operator()(const revertible::ErasedMaker<WalletChange>& make) const;
  };

  wallet::HoldingEntry& side(std::size_t token) { return token == 0 || !second_ ? *first_ : *second_; }
  const core::TokenSymbol& token(std::size_t token) const;

  const PoolCall& call_;
  const Owner& owner_;
  std::optional<wallet::WalletView> wallet_;  // none for an owner without a wallet
  std::optional<wallet::HoldingEntry> first_;
  std::optional<wallet::HoldingEntry> second_;  // none when both tokens are the same
};

// A single movement settled at once.
sim::Result<void> credit_wallet(const PoolCall& call, const Owner& owner, const wideint::U256& amount0,
                                const wideint::U256& amount1);
sim::Result<void> pay(const PoolCall& call, const Owner& owner, const wideint::U256& amount0,
                      const wideint::U256& amount1);

}  // namespace kvq::uniswap_v3::detail

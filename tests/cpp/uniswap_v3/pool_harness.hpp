#pragma once
// A pool executing requests the way the engine runs them: one change log per request,
// undone newest first when the request fails.
#include <memory>
#include <optional>
#include <string>

#include "kvq/lang/parameters.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "kvq/uniswap_v3/state/pool_state_codec.hpp"

#include "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
#include "sim/runtime_stand_ins.hpp"
#include "uniswap_v3/empty_pool.hpp"
#include "uniswap_v3/fake_spots.hpp"

namespace kvq::uniswap_v3::testing {

class PoolHarness {
 public:
  explicit PoolHarness(PoolParams params) : pool_(std::move(params)) {
    states_.insert_or_assign(pool_.id(), pool_.initial_state());
  }

  // Gives `name` a wallet holding the two amounts (in smallest units).
  core::EthAddr add_wallet(const std::string& name, std::int64_t amount0, std::int64_t amount1) {
    return add_wallet(name, decimal::Decimal(amount0), decimal::Decimal(amount1));
  }
  core::EthAddr add_wallet(const std::string& name, const decimal::Decimal& amount0, const decimal::Decimal& amount1) {
    wallet::Wallet w{{}, {}, {}, *core::Identifier::create(name), {}, {}};
    w.holdings.insert_or_assign(pool_.params().token.first, amount0);
    w.holdings.insert_or_assign(pool_.params().token.second, amount1);
    return *sim::create_wallet(book_, *core::Identifier::create(name), std::move(w));
  }

  // Runs `f` on a request's view; undoes what it recorded when it fails (or always).
  template <class F>
  auto with_context(std::uint64_t block, F&& f, bool undo = false) {
    revertible::RevertibleLog<revertible::change_t<sim::AddressBook>> book_log;
    revertible::RevertibleLog<revertible::change_t<revertible::ProtocolStates>> state_log;
    sim::SharedStateCtx ctx{sim::AddressBookView(book_, book_log.recorder()),
                            revertible::ProtocolStatesView(states_, state_log.recorder()),
                            protocols_,
                            runtime_,
                            nullptr,
                            parameters_,
                            oracle_};
    auto result = f(sim::ClockReading(time_, block), ctx);
    if (!result || undo) {
      std::move(state_log).revert(states_);
      std::move(book_log).revert(book_);
    }
    return result;
  }

  // Executes one raw action at `block` (12 seconds a block); a failure is undone.
  sim::Result<void> run(RawUniswapV3Action action, const core::EthAddr& sender, std::uint64_t block = 1) {
    return run_request(
        sim::TxRequest(pool_.id(), source_, sender, 0.0, std::make_unique<RawActionPayload>(std::move(action))), block);
  }

  sim::Result<void> run_request(sim::TxRequest request, std::uint64_t block = 1) {
    return with_context(block, [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
      return pool_.execute(clock, ctx, std::move(request));
    });
  }

  // Executes one raw action and then undoes it as the engine undoes a failed request.
  void run_and_undo(RawUniswapV3Action action, const core::EthAddr& sender, std::uint64_t block = 1) {
    sim::TxRequest request(pool_.id(), source_, sender, 0.0, std::make_unique<RawActionPayload>(std::move(action)));
    [[maybe_unused]] const auto result = with_context(
        block,
        [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
          return pool_.execute(clock, ctx, std::move(request));
        },
        true);
  }

  // A swap's (amount0, amount1), as the pool computes them.
  sim::Result<std::pair<wideint::I256, wideint::I256>> swap_amounts(const RawSwap& action, std::uint64_t block = 1) {
    return with_context(block, [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
      PoolWriter writer(ctx.protocol_state_mut(pool_.id()));
      return detail::swap(detail::PoolCall{pool_.params(), clock, ctx, writer}, core::EthAddr{}, action);
    });
  }

  const UniswapV3State& state() const {
    return revertible::protocol_state_as<UniswapV3ProtocolState>(states_, pool_.id()).state();
  }
  std::string state_bytes() const { return *serial::to_msgpack(state()); }
  decimal::Decimal holding(const core::EthAddr& owner, std::size_t token) const {
    const wallet::Wallet* w = book_.wallets.find(owner);
    const decimal::Decimal* h = w->holdings.find(pool_.params().token[token]);
    return h != nullptr ? *h : decimal::Decimal{};
  }
  const UniswapV3& pool() const { return pool_; }
  const sim::AddressBook& book() const { return book_; }

 private:
  UniswapV3 pool_;
  sim::SimulationTime time_{0, std::nullopt, sim::SimulationBlockProvider{}};
  sim::AddressBook book_;
  revertible::ProtocolStates states_;
  const market_data::StateRuntime runtime_{};
  // Made once, as the engine holds them for the whole run: the requests' source and
  // the protocols (none besides the pool) that a request's context lends.
  const core::ArcStr source_{"test"};
  const sim::Protocols protocols_;
  const lang::SealedParameters parameters_ = lang::Parameters(sim::UtcTime{}).seal();
  // Both tokens at 1 in the numeraire, so a position's realised loss is a number.
  const testing::FakeSpots oracle_{pool_.params().token, {1.0, 1.0}};
};

inline RawUniswapV3Action raw_mint(std::int32_t lower, std::int32_t upper, wideint::u128 amount) {
  return {RawMint{std::nullopt, PrefixTick{{wideint::I24(lower)}, {wideint::I24(upper)}}, {amount}, std::nullopt}};
}
inline RawUniswapV3Action raw_burn(std::int32_t lower, std::int32_t upper, wideint::u128 amount) {
  return {RawBurn{std::nullopt, PrefixTick{{wideint::I24(lower)}, {wideint::I24(upper)}}, {amount}}};
}
inline RawUniswapV3Action raw_swap(bool zero_for_one, const wideint::I256& amount,
                                   std::optional<wideint::U160> limit = std::nullopt) {
  std::optional<sim::SimUint160> l;
  if (limit) l = sim::SimUint160{*limit};
  return {RawSwap{std::nullopt, zero_for_one, {amount}, l}};
}
inline RawUniswapV3Action raw_collect(std::int32_t lower, std::int32_t upper, wideint::u128 amount0,
                                      wideint::u128 amount1) {
  return {RawCollect{std::nullopt, PrefixTick{{wideint::I24(lower)}, {wideint::I24(upper)}}, {{amount0}, {amount1}}}};
}

}  // namespace kvq::uniswap_v3::testing

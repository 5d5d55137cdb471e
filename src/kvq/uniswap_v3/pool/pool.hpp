#pragma once
// UniswapV3: the natively simulated pool as the engine sees it. It holds the pool's
// fixed parameters and the state it starts from; the live state sits in the shared
// state under `id`, and every request changes it there through the change log
// (pool_writer.hpp), so the object itself keeps no more than caches while a simulation
// runs.
//
// Written as its parameters (pool_params.hpp), under the protocol tag "UniswapV3Native".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/protocol.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"
#include "kvq/uniswap_v3/pool/held_caches.hpp"
#include "kvq/uniswap_v3/state/pool_params.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"

namespace kvq::uniswap_v3 {

// A request whose payload is resolved into the raw action the pool applies.
using TypedTxRequest = sim::TypedTxRequest<RawUniswapV3Action>;

class PoolWriter;
// "TypedTxRequest { protocol: ..., sender: ..., order: ..., payload: RawSwap { ... } }".
std::string debug_string(const TypedTxRequest& request);

class UniswapV3 final : public sim::Protocol, public sim::Observable {
 public:
  static constexpr std::string_view kTag = "UniswapV3Native";

  explicit UniswapV3(PoolParams params) : params_(std::move(params)) {}

  const PoolParams& params() const { return params_; }

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<UniswapV3>(*this); }
  std::string debug_text() const override;
  const core::IdentifierOrAddr& id() const override { return params_.id; }
  revertible::ProtocolStatePtr initial_state() const override;
  sim::Result<std::optional<sim::TxRequest>> build_payload(const core::ArcStr& source, const core::EthAddr& sender,
                                                           const serial::Value& payload) const override;
  sim::Result<void> execute(const sim::ClockReading& clock, sim::SharedStateCtx& state,
                            const sim::TxRequest& request) override;
  // A mint's `token_id`, read from the payload as `execute` reads it.
  std::optional<core::ArcStr> labelled_position(const sim::TxRequest& request) const override;
  // Judges by the pool's reading and conversion against its initial state; defined
  // beside the build's other checks of actions (factory/action_judgement.cpp).
  std::unique_ptr<sim::ActionJudge> action_judge() const override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;
  const sim::Observable* as_observable() const override { return this; }
  sim::Observable* as_observable() override { return this; }

  // Its metric names: the pool's and its agents' fields under the pool's id, over its
  // two tokens (pool_observable.cpp).
  sim::Result<void> register_parameters(lang::Parameters& parameters) override;
  // The pool's id as its scope; its agents' fees and net positions feed their totals.
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters& parameters) const override;
  // From the metrics collector in the pool's state, at the clock's block.
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection& selection,
                                              const sim::ClockReading& clock,
                                              const sim::SharedStateRef& state) override;

  // The request with its payload as a raw action: a user-level action is converted
  // against `current`, any other payload read from its JSON form first.
  sim::Result<TypedTxRequest> into_typed_tx_request(sim::TxRequest&& request, const UniswapV3State& current) const;

 private:
  // Applies one raw action of `sender` at the clock's block through `writer`, the
  // request's view of the pool state, and commits the writes.
  sim::Result<void> apply_action(const sim::ClockReading& clock, sim::SharedStateCtx& state, PoolWriter& writer,
                                 const core::EthAddr& sender, const RawUniswapV3Action& action) const;

  PoolParams params_;
  // Kept between calls, never saved (pool_caches.hpp); a request, applied by a const
  // member, updates them too.
  HeldCaches caches_;
};

// The label a mint of either family gives its position, as `execute` reads it; none
// for another action.
std::optional<core::ArcStr> mint_label(const UserOrRaw& action);

// Registers every tag the pool owns: "UniswapV3Native" (protocols), its payloads,
// "UniswapV3State" (protocol states) and its metric fields and parsers; call at
// start-up (later calls do nothing).
void register_pool();

// ⌊(2^128 − 1) ÷ (2 × ⌊887272 ÷ |spacing|⌋ + 1)⌋; a spacing of 0 stops the run.
wideint::u128 tick_spacing_to_max_liquidity_per_tick(wideint::I24 tick_spacing);

}  // namespace kvq::uniswap_v3

#pragma once
// RefSharedState, RevertibleSharedState, MutSharedState and MutBuilderSharedState:
// the engine's shared state lent to a Python call. A loan puts the lent value, and
// the parts that views handed out from it read (the parameters, the spot oracle, the
// spot-oracle builder), on cells of their own; releasing the loan poisons every one,
// so the handle and everything derived from it fail once the lending call returned.
#include <vector>

#include "bind/instance.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/spot/spot_oracle_builder.hpp"

namespace kvq::python {

using SpotPricesRef = revertible::OwnedRef<fields::SpotPrices>;

// What the three state handles hand out as live views.
struct LentStateParts {
  revertible::OwnedRef<lang::SealedParameters> parameters;
  SpotPricesRef spot_oracle;
};

// A state handle: the lent value and its parts.
template <class Inner>
struct StateHandle {
  // A call may hand its state to threads it starts (py::detail::SharedWithThreads).
  static constexpr bool kSharedWithThreads = true;
  Inner inner;
  LentStateParts parts;
};

using RefSharedStateValue = StateHandle<revertible::OwnedRef<sim::SharedStateRef>>;
using RevertibleSharedStateValue = StateHandle<revertible::OwnedRefMut<sim::SharedStateCtx>>;
using MutSharedStateValue = StateHandle<revertible::OwnedRefMut<engine::SharedState>>;

struct MutBuilderSharedStateValue {
  static constexpr bool kSharedWithThreads = true;
  revertible::OwnedRefMut<engine::BuilderSharedState> inner;
  revertible::OwnedRef<spot::SpotOracleBuilder> spot_oracle_builder;
};

extern py::ClassDecl<RefSharedStateValue> ref_shared_state_class;
extern py::ClassDecl<RevertibleSharedStateValue> revertible_shared_state_class;
extern py::ClassDecl<MutSharedStateValue> mut_shared_state_class;
extern py::ClassDecl<MutBuilderSharedStateValue> mut_builder_shared_state_class;

// One loan of the shared state to one Python call: the handle to pass, and the
// guards that withdraw it. Call `release()` once the call has returned (normally or
// with a Python error); it stops the run with "Guard dropped while reference was in
// use" if a read or write through the loan is still under way. A loan destroyed
// without release still poisons its cells.
class SharedStateLoan {
 public:
  SharedStateLoan(py::Ref lent_handle, std::vector<revertible::OwnedRefGuard> guards)
      : handle(std::move(lent_handle)), guards_(std::move(guards)) {}

  void release() {
    for (revertible::OwnedRefGuard& guard : guards_) guard.release();
  }

  py::Ref handle;

 private:
  std::vector<revertible::OwnedRefGuard> guards_;
};

// A Python protocol's or generator's `observe`. The loan points at `state` itself, so
// a temporary view would be gone before the call.
SharedStateLoan lend_ref_shared_state(const sim::SharedStateRef& state);
SharedStateLoan lend_ref_shared_state(const sim::SharedStateRef&& state) = delete;
// A Python protocol's `execute_tx`: wallet replacements go through the request's change log.
SharedStateLoan lend_revertible_shared_state(sim::SharedStateCtx& state);
// A Python generator's `next`.
SharedStateLoan lend_mut_shared_state(engine::SharedState& state);
// A Python factory's `build`.
SharedStateLoan lend_mut_builder_shared_state(engine::BuilderSharedState& state);

}  // namespace kvq::python

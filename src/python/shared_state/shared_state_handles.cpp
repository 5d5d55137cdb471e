/*
 * Makes the loans of shared state that Python calls receive. Each loan puts the state and the
 * parts read by its views on separate cells, wraps the references in a Python handle and returns
 * it together with the guards that withdraw them. The three state handles share one path and
 * differ in whether the state is lent for reading or for writing. The state must stay alive until
 * its loan is released.
 */
#include "shared_state/shared_state_handles.hpp"

#include <utility>

namespace kvq::python {

constinit py::ClassDecl<RefSharedStateValue> ref_shared_state_class{{.name = "RefSharedState", .module = "kvq_sdk"}};
constinit py::ClassDecl<RevertibleSharedStateValue> revertible_shared_state_class{
    {.name = "RevertibleSharedState", .module = "kvq_sdk"}};
constinit py::ClassDecl<MutSharedStateValue> mut_shared_state_class{{.name = "MutSharedState", .module = "kvq_sdk"}};
constinit py::ClassDecl<MutBuilderSharedStateValue> mut_builder_shared_state_class{
    {.name = "MutBuilderSharedState", .module = "kvq_sdk", .doc = "mirror of [`simulator::SharedState`]"}};

namespace {

// Lends the parameters and the spot oracle on cells of their own; their guards join `guards`.
LentStateParts lend_parts(const lang::SealedParameters& parameters, const fields::SpotPrices& spot_oracle,
                          std::vector<revertible::OwnedRefGuard>& guards) {
  auto [parameters_guard, parameters_ref] = revertible::lend(parameters);
  auto [spot_guard, spot_ref] = revertible::lend<fields::SpotPrices>(spot_oracle);
  // The state's own guard is already in the vector, so release() goes through state, parameters
  // and spot oracle in that order.
  guards.push_back(std::move(parameters_guard));
  guards.push_back(std::move(spot_guard));
  return {std::move(parameters_ref), std::move(spot_ref)};
}

template <class Value, class Inner>
SharedStateLoan lend_state(py::ClassDecl<Value>& decl, std::pair<revertible::OwnedRefGuard, Inner> lent,
                           const lang::SealedParameters& parameters, const fields::SpotPrices& spot_oracle) {
  std::vector<revertible::OwnedRefGuard> guards;
  guards.push_back(std::move(lent.first));
  LentStateParts parts = lend_parts(parameters, spot_oracle, guards);
  // If wrapping throws, the local vector destroys the guards, which poisons the cells, so no
  // usable reference is left behind.
  py::Ref handle = py::wrap(decl, Value{std::move(lent.second), std::move(parts)});
  return {std::move(handle), std::move(guards)};
}

}  // namespace

SharedStateLoan lend_ref_shared_state(const sim::SharedStateRef& state) {
  return lend_state(ref_shared_state_class, revertible::lend(state), state.parameters, state.spot_oracle);
}

SharedStateLoan lend_revertible_shared_state(sim::SharedStateCtx& state) {
  return lend_state(revertible_shared_state_class, revertible::lend_mut(state), state.parameters, state.spot_oracle);
}

SharedStateLoan lend_mut_shared_state(engine::SharedState& state) {
  return lend_state(mut_shared_state_class, revertible::lend_mut(state), state.parameters, state.spot_oracle);
}

// This loan has its own path because its part is the spot-oracle builder. BuilderSpotOracle reads
// the configuration through that second cell, without going through the exclusive reference to the
// whole state.
SharedStateLoan lend_mut_builder_shared_state(engine::BuilderSharedState& state) {
  std::vector<revertible::OwnedRefGuard> guards;
  auto [guard, inner] = revertible::lend_mut(state);
  auto [builder_guard, builder] = revertible::lend(state.spot_oracle_builder);
  guards.push_back(std::move(guard));
  guards.push_back(std::move(builder_guard));
  py::Ref handle =
      py::wrap(mut_builder_shared_state_class, MutBuilderSharedStateValue{std::move(inner), std::move(builder)});
  return {std::move(handle), std::move(guards)};
}

}  // namespace kvq::python

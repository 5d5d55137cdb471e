#pragma once
// The engine-side types that the interfaces of this component are handed. They are
// defined by the components above (the field registry, the expression language, the
// engine); protocols and generators that use them include those headers.
namespace kvq::fields {
class SimulationField;
class FieldSet;               // a set of simulation fields
class ObservedValues;         // simulation field -> observed decimal
class ObservableDescription;  // the scopes an observable owns, its sums
}  // namespace kvq::fields

namespace kvq::lang {
class Parameters;
class SealedParameters;
}  // namespace kvq::lang

namespace kvq::engine {
class SharedState;      // the world of a simulation
class SharedStateRef;   // read-only view, lent for observation
class SharedStateCtx;   // per-request view whose changes are recorded for roll-back
class ObserverOutputs;  // the metrics observed so far, lent to generators
}  // namespace kvq::engine

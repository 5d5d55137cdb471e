#pragma once
// The types from above this component that its interfaces and shared-state views are
// handed. They are defined by the field registry, the expression language, the
// market-data layer and the engine; code that uses them includes those headers.
namespace kvq::fields {
class SimulationField;
class FieldSet;               // a set of simulation fields
class ObservedValues;         // simulation field -> observed decimal
class ObservableDescription;  // the scopes an observable owns, its sums
class SpotPrices;             // what requests and observations read of the spot oracle
}  // namespace kvq::fields

namespace kvq::lang {
class Parameters;
class SealedParameters;
class SeriesWindows;  // the windows conditions aggregate fields over
}  // namespace kvq::lang

namespace kvq::market_data {
class TessarulDataSource;  // the process-wide market-data configuration
class StateRuntime;        // the handle on the process's asynchronous runtime
}  // namespace kvq::market_data

namespace kvq::engine {
class SharedState;      // the world of a simulation
class ObserverOutputs;  // the values observed so far, lent to generators
}  // namespace kvq::engine

namespace kvq::sim {
struct SharedStateRef;  // shared_state_views.hpp
struct SharedStateCtx;
}  // namespace kvq::sim

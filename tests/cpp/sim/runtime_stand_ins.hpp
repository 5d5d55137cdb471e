#pragma once
// The oracle and the market-data runtime that a shared-state view lends: test programs
// that use neither stand in for them with these empty classes.
namespace kvq::spot {
class SpotOracle {};
}  // namespace kvq::spot
namespace kvq::market_data {
class StateRuntime {};
}  // namespace kvq::market_data

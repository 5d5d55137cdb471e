#pragma once
// The types a shared-state view names are defined above `sim`; test programs that link
// none of those components stand in for them with these empty classes.
namespace kvq::lang {
class SealedParameters {};
}  // namespace kvq::lang
namespace kvq::spot {
class SpotOracle {};
}  // namespace kvq::spot
namespace kvq::market_data {
class StateRuntime {};
}  // namespace kvq::market_data

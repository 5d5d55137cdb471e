#pragma once
// The market-data runtime that a shared-state view lends: test programs that do not
// use it stand in for it with this empty class.
namespace kvq::market_data {
class StateRuntime {};
}  // namespace kvq::market_data

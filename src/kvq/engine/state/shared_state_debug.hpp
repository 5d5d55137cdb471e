#pragma once
// Debug texts of the shared-state records and views: the type name and the fields in
// braces, `tessarul_client` as `None` or `Some(…)`. The market-data client shows its
// connection with every password and API key as ***.
#include <string>

#include "kvq/engine/state/shared_state.hpp"

namespace kvq::engine {

std::string debug_string(const SharedState& state);
std::string debug_string(const BuilderSharedState& state);
std::string debug_string(const sim::SharedStateCtx& state);
std::string debug_string(const sim::SharedStateRef& state);
std::string debug_string(const market_data::StateRuntime& runtime);
// The spot oracle's, or another source of spot prices'.
std::string debug_string(const fields::SpotPrices& prices);

}  // namespace kvq::engine

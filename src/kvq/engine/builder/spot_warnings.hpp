#pragma once
// What the spot section asks that the run does otherwise than a user likely meant: an
// entry whose kind key is written wrong ("Gbm" for "gbm") names no kind, so it reads as
// a historical entry, skipping the key, and prices its pair from history; so does an
// entry whose kind's settings do not read. White noise wide enough to draw prices at or
// below 0 values holdings at them, and a volatility written in percent moves prices
// far more than meant.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"

namespace kvq::engine {

// A warning at each historical entry's key that is no kind's
// ("spot.spot_list[i].<key>"), with the kinds there are and the nearest.
void warn_skipped_spot_keys(const config::ConfigVersion& config, DocumentWarnings& warnings);

// A warning at each white-noise entry whose prices, mean × (1 + vol × z), reach 0
// within three standard deviations: at its `mean` when that is not above 0, else at
// its `vol` when it is 1/3 or more.
void warn_of_noise_reaching_zero(const config::ConfigVersion& config, DocumentWarnings& warnings);

// A warning at each geometric Brownian motion's or Ornstein–Uhlenbeck process's `vol`
// above a yearly 500 % (of the starting price, for the latter, whose volatility is in
// the price's unit): most likely a volatility written in percent. It runs as written.
void warn_of_volatility_in_percent(const config::ConfigVersion& config, DocumentWarnings& warnings);

}  // namespace kvq::engine

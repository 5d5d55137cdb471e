#include "kvq/engine/builder/spot_warnings.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "kvq/config/field_place.hpp"
#include "kvq/config/nearest_name.hpp"

namespace kvq::engine {

void warn_skipped_spot_keys(const config::ConfigVersion& config, DocumentWarnings& warnings) {
  if (!config.spot) return;
  const std::vector<spot::Spot>& entries = config.spot->spot_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (const auto& unread = entries[i].unread_settings) {
      const std::string place = fmt::format("spot.spot_list[{}].{}", i, config::shown_name(unread->key));
      warnings.add(place, fmt::format("the settings do not read, so the entry reads as a historical one and prices "
                                      "its pair from history: {}",
                                      config::placed(unread->error, place).message()));
    }
    const std::string& key = entries[i].skipped_key;
    if (key.empty()) continue;
    warnings.add(
        fmt::format("spot.spot_list[{}].{}", i, config::shown_name(key)),
        fmt::format("expected the kind of the price source, {}{}: the entry names no kind, so it reads as "
                    "a historical one and prices its pair from history",
                    config::choices_text(spot::kSpotKindKeys), config::did_you_mean(key, spot::kSpotKindKeys)));
  }
}

void warn_of_noise_reaching_zero(const config::ConfigVersion& config, DocumentWarnings& warnings) {
  if (!config.spot) return;
  const std::vector<spot::Spot>& entries = config.spot->spot_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind() != spot::Spot::Kind::Wgn) continue;
    const auto* props = std::get_if<spot::SpotMeanProps>(&std::get<spot::WhiteGaussianNoise>(entries[i].source).form);
    if (props == nullptr || props->mean.is_nan() || props->vol.is_nan()) continue;
    const double mean = props->mean.to_f64();
    const double vol = props->vol.to_f64();
    const std::string place = fmt::format("spot.spot_list[{}].wgn", i);
    if (!(mean > 0.0)) {
      warnings.add(place + ".mean",
                   fmt::format("expected the price the noise is drawn around, above 0: each price drawn is mean × (1 "
                               "+ vol × z), so with {} every one is {}",
                               props->mean, mean == 0.0 ? "0" : "at or below 0 while z stays above −1 / vol"));
      continue;
    }
    // z below −1 / vol draws a price at or below 0; within three standard deviations
    // that is a vol of 1/3 or more.
    if (3.0 * vol < 1.0) continue;
    const double share = 0.5 * std::erfc(1.0 / (vol * std::sqrt(2.0)));
    warnings.add(place + ".vol",
                 fmt::format("expected a volatility below 1/3, so that the prices drawn, mean × (1 + vol × z), stay "
                             "above 0 within three standard deviations: with {} a price at or below 0 is drawn "
                             "whenever z is below {:.3g}, at about {:.2g} % of blocks, and holdings are valued at it",
                             props->vol, -1.0 / vol, 100.0 * share));
  }
}

}  // namespace kvq::engine

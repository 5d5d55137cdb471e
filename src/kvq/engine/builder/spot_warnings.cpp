/*
 * Reads the spot section of a configuration and adds a warning wherever an entry is valid but
 * probably not what its writer meant. The three public functions are independent passes over the
 * same `spot_list`, so they can run in any order, and each does nothing when the document has no
 * spot section. They change neither the entries nor the course of the build. Every place is
 * written with the entry's index in the list, counted from 0, so that a warning can be traced to
 * its line in the document.
 */
#include "kvq/engine/builder/spot_warnings.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/config/field_place.hpp"
#include "kvq/config/nearest_name.hpp"

namespace kvq::engine {

namespace {

// A yearly volatility above this (500 % a year) is most likely written in percent.
constexpr double kLargestLikelyVolatility = 5.0;

// The warning of a volatility written in percent, `relative` its share of the price a
// year. `bound`: the largest volatility likely meant, as the kind counts it; `of`: what
// the share is of, after "a yearly N %".
void warn_percent_volatility(std::string place, const decimal::Decimal& vol, double relative, std::string_view bound,
                             std::string_view of, DocumentWarnings& warnings) {
  // Dividing the volatility by 100 turns the share `relative` into the same number read as a
  // percentage, which is why `relative` is printed unscaled at the end. A volatility of 80 is
  // shown as a yearly 8000 %, and the suggested 0.8 as a yearly 80 %.
  warnings.add(std::move(place),
               fmt::format("expected a yearly volatility of at most {}: {} is a yearly {:g} %{} (is it written in "
                           "percent? {} is a yearly {:g} %)",
                           bound, vol, 100.0 * relative, of, (vol / decimal::Decimal(100)).normalized(), relative));
}

}  // namespace

void warn_skipped_spot_keys(const config::ConfigVersion& config, DocumentWarnings& warnings) {
  if (!config.spot) return;
  const std::vector<spot::Spot>& entries = config.spot->spot_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The kind was recognised here but its settings failed to read; the reader's own error is
    // placed under the entry's path, so the message points at the setting at fault.
    if (const auto& unread = entries[i].unread_settings) {
      const std::string place = fmt::format("spot.spot_list[{}].{}", i, config::shown_name(unread->key));
      warnings.add(place, fmt::format("the settings do not read, so the entry reads as a historical one and prices "
                                      "its pair from history: {}",
                                      config::placed(unread->error, place).message()));
    }
    const std::string& key = entries[i].skipped_key;
    // An empty key means that nothing was skipped, so the entry gets no warning about its kind.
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
    // Noise without a written mean, or with a NaN in either number, has nothing that can be judged
    // here.
    if (props == nullptr || props->mean.is_nan() || props->vol.is_nan()) continue;
    const double mean = props->mean.to_f64();
    const double vol = props->vol.to_f64();
    const std::string place = fmt::format("spot.spot_list[{}].wgn", i);
    // A mean of 0 makes every draw 0 whatever z is. A negative mean turns the sign round, so draws
    // are above 0 only once 1 + vol × z falls below 0.
    if (!(mean > 0.0)) {
      warnings.add(place + ".mean",
                   fmt::format("expected the price the noise is drawn around, above 0: each price drawn is mean × (1 "
                               "+ vol × z), so with {} every one is {}",
                               props->mean, mean == 0.0 ? "0" : "at or below 0 while z stays above −1 / vol"));
      // The volatility is not judged as well: its message assumes a mean above 0.
      continue;
    }
    // z below −1 / vol draws a price at or below 0; within three standard deviations
    // that is a vol of 1/3 or more.
    if (3.0 * vol < 1.0) continue;
    // The chance that a standard normal z falls below −1 / vol, written with the complementary
    // error function. For a vol of 0.5 the limit is z = −2 and the share about 0.023, shown as 2.3
    // %. The test above has already ruled out a vol of 0, so the division holds.
    const double share = 0.5 * std::erfc(1.0 / (vol * std::sqrt(2.0)));
    warnings.add(place + ".vol",
                 fmt::format("expected a volatility below 1/3, so that the prices drawn, mean × (1 + vol × z), stay "
                             "above 0 within three standard deviations: with {} a price at or below 0 is drawn "
                             "whenever z is below {:.3g}, at about {:.2g} % of blocks, and holdings are valued at it",
                             props->vol, -1.0 / vol, 100.0 * share));
  }
}

void warn_of_volatility_in_percent(const config::ConfigVersion& config, DocumentWarnings& warnings) {
  if (!config.spot) return;
  const std::vector<spot::Spot>& entries = config.spot->spot_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const spot::Spot& entry = entries[i];
    if (entry.kind() == spot::Spot::Kind::Gbm) {
      // A geometric Brownian motion's volatility is relative already.
      const decimal::Decimal& vol = std::get<spot::SpotMuProps>(entry.source).vol;
      // Exactly 5 passes; 6 is reported as a yearly 600 %.
      if (vol.to_f64() > kLargestLikelyVolatility)
        warn_percent_volatility(
            fmt::format("spot.spot_list[{}].gbm.vol", i), vol, vol.to_f64(),
            fmt::format("{:g} (a yearly {:g} %)", kLargestLikelyVolatility, 100.0 * kLargestLikelyVolatility), "",
            warnings);
      continue;
    }
    if (entry.kind() != spot::Spot::Kind::Ou) continue;
    // An Ornstein–Uhlenbeck volatility is in the price's own unit: it is judged against
    // the price the process starts from.
    const spot::SpotMeanProps& props = std::get<spot::SpotMeanProps>(entry.source);
    const double start = props.s0.to_f64();
    // Without a start above 0 there is no price to take a share of, and the division below would
    // give an infinite, negative or NaN result.
    if (!(start > 0.0)) continue;
    // A vol of 12000 on a start of 2000 gives 6, above the limit of 5, so it is reported as a
    // yearly 600 % with a bound of 10000 in the quote token.
    const double relative = props.vol.to_f64() / start;
    if (relative > kLargestLikelyVolatility)
      warn_percent_volatility(
          fmt::format("spot.spot_list[{}].ou.vol", i), props.vol, relative,
          fmt::format("{:g} times the starting price, {:g} {} (a yearly {:g} % of it)", kLargestLikelyVolatility,
                      kLargestLikelyVolatility * start, entry.name.quote().as_str(), 100.0 * kLargestLikelyVolatility),
          fmt::format(" of the starting price {}", props.s0), warnings);
  }
}

}  // namespace kvq::engine

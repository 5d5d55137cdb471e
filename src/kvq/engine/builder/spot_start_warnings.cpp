/*
 * Compares the starting price written in each spot entry with those of the built pools, and adds a
 * warning where the two lie far apart. One helper picks the price and its field out of an entry by
 * kind; the public function then asks each protocol's action judge for its price of the same pair,
 * in the entry's direction. Nothing is refused or changed: an entry far from two pools gets two
 * warnings, and the build goes on.
 */
#include "kvq/engine/builder/spot_start_warnings.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace kvq::engine {
namespace {

constexpr double kFarFactor = 10.0;

// The price an entry starts from, or for white noise the level it draws around (it
// never shows its `s0`), with the field it is written under; none for a source that
// starts from no written price (calibrated noise, a path, history).
struct WrittenStart {
  std::string_view field;  // "gbm.s0"
  double price;
};

std::optional<WrittenStart> written_start(const spot::Spot& entry) {
  // A NaN price counts as none written, so it never reaches the ratio.
  const auto start = [](std::string_view field, const decimal::Decimal& price) -> std::optional<WrittenStart> {
    if (price.is_nan()) return std::nullopt;
    return WrittenStart{field, price.to_f64()};
  };
  switch (entry.kind()) {
    case spot::Spot::Kind::Wgn: {
      // `get_if` gives null when the noise is held in another form, which has no written mean to
      // compare.
      const auto* props = std::get_if<spot::SpotMeanProps>(&std::get<spot::WhiteGaussianNoise>(entry.source).form);
      return props == nullptr ? std::nullopt : start("wgn.mean", props->mean);
    }
    case spot::Spot::Kind::Gbm: return start("gbm.s0", std::get<spot::SpotMuProps>(entry.source).s0);
    case spot::Spot::Kind::Ou: return start("ou.s0", std::get<spot::SpotMeanProps>(entry.source).s0);
    default: return std::nullopt;
  }
}

}  // namespace

void warn_of_spot_starts_far_from_pools(const config::ConfigVersion& config, const sim::Protocols& protocols,
                                        DocumentWarnings& warnings) {
  if (!config.spot) return;
  const std::vector<spot::Spot>& entries = config.spot->spot_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto start = written_start(entries[i]);
    // Written as a negation so that NaN is skipped along with zero and negative starts.
    if (!start || !(start->price > 0.0)) continue;
    const core::TokenSymbolPair& pair = entries[i].name;
    for (const auto& [id, protocol] : protocols) {
      const std::unique_ptr<sim::ActionJudge> judge = protocol->action_judge();
      const auto price = judge != nullptr ? judge->starting_price(pair.base(), pair.quote()) : std::nullopt;
      if (!price) continue;
      const double ratio = start->price / *price;
      // Both bounds pass: beside a pool at 2000, starts from 200 to 20000 give no warning.
      if (ratio <= kFarFactor && ratio >= 1.0 / kFarFactor) continue;
      // With a pool at 2000 and a start of 0.0005, the inverse is 0.0005 and the start's ratio to
      // it is 1, so the message adds the question about direction.
      const double inverted = 1.0 / *price;
      const bool looks_inverted = start->price / inverted <= kFarFactor && start->price / inverted >= 1.0 / kFarFactor;
      warnings.add(
          fmt::format("spot.spot_list[{}].{}", i, start->field),
          fmt::format("expected a price of {} in {} near the pool {}'s at the start, {:.6g}: {:.6g} differs "
                      "from it by more than a factor of {}{}",
                      pair.base().as_str(), pair.quote().as_str(), id.as_str(), *price, start->price, kFarFactor,
                      looks_inverted ? fmt::format(" (the pool's price inverted is {:.6g}: is it written "
                                                   "as {} per {}?)",
                                                   inverted, pair.base().as_str(), pair.quote().as_str())
                                     : std::string()));
    }
  }
}

}  // namespace kvq::engine

#include "kvq/engine/builder/spot_warnings.hpp"

#include <fmt/format.h>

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

}  // namespace kvq::engine

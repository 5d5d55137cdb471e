#pragma once
// What the spot section asks that the run does otherwise than a user likely meant: an
// entry whose kind key is written wrong ("Gbm" for "gbm") names no kind, so it reads as
// a historical entry, skipping the key, and prices its pair from history.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"

namespace kvq::engine {

// A warning at each historical entry's key that is no kind's
// ("spot.spot_list[i].<key>"), with the kinds there are and the nearest.
void warn_skipped_spot_keys(const config::ConfigVersion& config, DocumentWarnings& warnings);

}  // namespace kvq::engine

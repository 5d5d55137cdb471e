#pragma once
// The process that a stochastic entry of the spot section describes: its kind and
// its three numbers as floats, an absent decimal becoming NaN and a Brownian
// motion's "mu" its drift. A white-noise entry in calibrated form takes the fixed
// calibration's numbers instead, whatever its flag says.
#include <expected>
#include <optional>

#include "kvq/spot/process_build.hpp"
#include "kvq/spot/spot_entry.hpp"

namespace kvq::spot {

struct EntryProcess {
  ProcessKind kind;
  ProcessParams params;
};

// Nothing for a custom or historical entry; the calibration's failure for a
// calibrated white-noise entry.
std::expected<std::optional<EntryProcess>, ProcessBuildError> entry_process(const Spot& entry);

}  // namespace kvq::spot

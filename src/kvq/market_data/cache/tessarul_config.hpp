#pragma once
// The process-wide data-library configuration: the connection file and the cache
// settings, created once on first use and shared read-only afterwards. A failed
// creation is kept, and every later user gets its message.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cache_settings.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

struct TessarulConfig {
  CacheLoggerSettings settings;
  ConnectionDescriptor connection_descriptor;
};

using TessarulConfigHandle = std::shared_ptr<const TessarulConfig>;

// Loads the connection file at `path`, then reads the settings from the environment
// (not read at all when the file fails: "Tessarul error: {}").
std::expected<TessarulConfigHandle, sim::SimulatorError> load_tessarul_config(const std::string& path);

// A once-initialised cell: the first `get` runs its initialiser while concurrent
// callers wait; every call then sees the stored configuration or the stored error's
// message. Later initialisers are never run.
class TessarulConfigCell {
 public:
  using Init = std::function<std::expected<TessarulConfigHandle, sim::SimulatorError>()>;
  std::expected<TessarulConfigHandle, ErrorChain> get(const Init& init);

 private:
  std::once_flag once_;
  std::expected<TessarulConfigHandle, std::string> stored_ = std::unexpected(std::string());
};

// The process's configuration, created from the file that TESSARUL_CONFIG names.
std::expected<TessarulConfigHandle, ErrorChain> tessarul_config();
// The same, but created from `path` if nothing has created it yet; otherwise `path`
// is ignored.
std::expected<TessarulConfigHandle, ErrorChain> tessarul_config_with_path(const std::string& path);

// The initialiser behind `tessarul_config`.
std::expected<TessarulConfigHandle, sim::SimulatorError> load_tessarul_config_from_env();

// A forked child keeps the configuration its parent read, whatever its own environment
// says. At the first use of `config` in a process forked after the process's
// configuration was read, when `config` is that configuration: each variable the
// environment now gives otherwise than it did then is warned of, once for the process,
// in the log and to the user (kvq/base/user_warnings.hpp), with the setting still in
// use. Elsewhere nothing, at the cost of two atomic loads.
void warn_of_inherited_settings(const TessarulConfig& config);

}  // namespace kvq::market_data

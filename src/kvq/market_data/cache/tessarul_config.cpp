#include "kvq/market_data/cache/tessarul_config.hpp"

#include <utility>

namespace kvq::market_data {
namespace {

TessarulConfigCell& global_cell() {
  static TessarulConfigCell cell;  // never destroyed before the process ends
  return cell;
}

}  // namespace

std::expected<TessarulConfigHandle, sim::SimulatorError> load_tessarul_config(const std::string& path) {
  auto descriptor = parse_connection_descriptor_file(path);
  if (!descriptor) return std::unexpected(sim::SimulatorError::tessarul(descriptor.error().to_string()));
  return std::make_shared<const TessarulConfig>(
      TessarulConfig{CacheLoggerSettings::from_env(), std::move(*descriptor)});
}

std::expected<TessarulConfigHandle, sim::SimulatorError> load_tessarul_config_from_env() {
  static constexpr const char* kVariable = "TESSARUL_CONFIG";
  auto path = lookup_env(kVariable);
  if (!path) return std::unexpected(sim::SimulatorError::environment_variable(kVariable, path.error()));
  return load_tessarul_config(*path);
}

std::expected<TessarulConfigHandle, ErrorChain> TessarulConfigCell::get(const Init& init) {
  std::call_once(once_, [&] {
    auto made = init();
    if (made) {
      stored_ = std::move(*made);
    } else {
      stored_ = std::unexpected(made.error().to_string());
    }
  });
  if (!stored_) return std::unexpected(ErrorChain(stored_.error()));
  return *stored_;
}

std::expected<TessarulConfigHandle, ErrorChain> tessarul_config() {
  return global_cell().get(load_tessarul_config_from_env);
}

std::expected<TessarulConfigHandle, ErrorChain> tessarul_config_with_path(const std::string& path) {
  return global_cell().get([&] { return load_tessarul_config(path); });
}

}  // namespace kvq::market_data

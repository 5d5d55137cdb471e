#pragma once
// The simulation document: a version tag, the common section, the agents, the
// environment (a simulated market or a back-test) and optionally the spot
// section, read from JSON or YAML text.
//
// The root is a map. Its "version" must be the text "1.0.0"; every other member
// is held back until the root is closed, then read in document order: "common",
// "agents" and "spot" first (the first of them that fails ends the read), then
// the first of "simulation_environment" and "backtest_environment", and any key
// left over fails ("unknown field `x`"). So the same error wins whatever else a
// document gets wrong:
//   syntax and root errors (positioned) → the version → a section that fails →
//   "missing field `common`" → no environment → the environment's body → a stray
//   key → trailing characters.
// Errors about held-back members carry the message alone.
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/config/agent.hpp"
#include "kvq/config/common_config.hpp"
#include "kvq/config/environments.hpp"
#include "kvq/config/reading_warnings.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/spot/spot_entry.hpp"

namespace kvq::config {

// Written in the document under the variant's name, as a root key.
using SimulationOrBacktestEnvironment = std::variant<SimulationEnv, BackTestEnv>;

// The body of a version "1.0.0" document.
struct ConfigVersion {
  CommonConfig common;
  std::vector<Agent> agents;
  SimulationOrBacktestEnvironment simulation_or_backtest_environment;
  std::optional<spot::SpotList> spot;
};

// A document of the one version there is.
struct ConfigFile {
  ConfigVersion config;
  // What reading noticed without refusing (a key given twice in a map), in document
  // order; the build gives these before its own.
  std::vector<ReadingWarning> warnings{};

  // Pure functions of the text; the first failure is the whole answer.
  static std::expected<ConfigFile, serial::Error> from_json(std::string_view text);
  // Exactly one YAML document ("EOF while parsing a value" without one,
  // "deserializing from YAML containing more than one document is not
  // supported" with several).
  static std::expected<ConfigFile, serial::Error> from_yaml(std::string_view text);
};

}  // namespace kvq::config

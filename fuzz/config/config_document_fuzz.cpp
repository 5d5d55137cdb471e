// Any bytes as a simulation document, read as JSON and as YAML: no crash; and
// reading does not depend on the layout of the text: a JSON document written
// again in another layout reads to the same outcome (the same message when it
// fails, the same common section and agents when it reads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/config/config_file.hpp"
#include "kvq/serial/io.hpp"

using kvq::config::ConfigFile;
namespace ks = kvq::serial;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_same(const std::expected<ConfigFile, ks::Error>& a, const std::expected<ConfigFile, ks::Error>& b) {
  check(a.has_value() == b.has_value());
  if (!a) {
    check(a.error().message() == b.error().message());
    return;
  }
  check(ks::to_json(a->config.common) == ks::to_json(b->config.common));
  check(ks::to_json(a->config.agents) == ks::to_json(b->config.agents));
  check(a->config.simulation_or_backtest_environment.index() == b->config.simulation_or_backtest_environment.index());
  check(a->config.spot.has_value() == b->config.spot.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto json = ConfigFile::from_json(text);
  (void)ConfigFile::from_yaml(text);

  // Only text that is JSON at all can be laid out again.
  const auto value = ks::read_json(text);
  if (!value) return 0;
  for (auto style : {ks::JsonStyle::Compact, ks::JsonStyle::Pretty}) {
    const auto again = ks::write_json(*value, style);
    if (!again) return 0;
    check_same(json, ConfigFile::from_json(*again));
  }
  return 0;
}

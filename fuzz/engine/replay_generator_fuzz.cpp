// Arbitrary bytes read as a saved back-test replay generator, from JSON and from
// MessagePack: reading ends in a generator or an error with a message, never a
// crash; and a generator read from JSON writes a text that reads back to the
// generator writing the same text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/tx_generator.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace {

namespace ks = kvq::serial;

// Reading binds the loader to the process's market data, so the process gets a
// configuration (its service is never asked) and the generator and payload tags.
bool prepare() {
  const auto path =
      std::filesystem::temp_directory_path() / ("kvq_fuzz_replay_" + std::to_string(::getpid()) + ".toml");
  std::ofstream(path) << "[proxy]\nurl = \"https://127.0.0.1:1/graphql\"\n";
  ::setenv("TESSARUL_CONFIG", path.c_str(), 1);
  // Loaded once and kept for the process, so the file is no longer needed.
  if (!kvq::market_data::tessarul_config()) std::abort();
  std::filesystem::remove(path);
  kvq::uniswap_v3::register_pool();
  kvq::engine::register_historical_generator();
  return true;
}

void check(const std::expected<kvq::sim::TxGeneratorPtr, ks::Error>& read) {
  if (!read) {
    if (read.error().message().empty()) std::abort();
    return;
  }
  auto json = ks::to_json(*read);
  if (!json) {
    // Free-form texts inside a request's payload need not be UTF-8.
    if (!json.error().message().starts_with("string found to be invalid utf8")) std::abort();
    return;
  }
  auto back = ks::from_json<kvq::sim::TxGeneratorPtr>(*json);
  if (!back || *ks::to_json(*back) != *json) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = prepare();
  (void)prepared;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(ks::from_json<kvq::sim::TxGeneratorPtr>(bytes));
  check(ks::from_msgpack<kvq::sim::TxGeneratorPtr>(bytes));
  return 0;
}

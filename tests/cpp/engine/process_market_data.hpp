#pragma once
// The process-wide market data of the suites that read saved back-tests back: a
// configuration whose service is never reached, answering from a cache the tests
// record into. It is set up once, before anything asks for the configuration, which
// is why these suites run in a program of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "engine/recorded_backtest.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::engine::testing {

inline const market_data::TessarulDataSource& process_market_data() {
  static const market_data::TessarulDataSource source = [] {
    static const market_data::testing::ScratchDir dir;
    std::filesystem::create_directories(dir / "cache");
    market_data::testing::write_file(dir / "tessarul.toml", "[proxy]\nurl = \"https://127.0.0.1:1/graphql\"\n");
    ::setenv("TESSARUL_CONFIG", (dir / "tessarul.toml").c_str(), 1);
    ::setenv("TESSARUL_CACHE_DIR", (dir / "cache").c_str(), 1);
    ::setenv("TESSARUL_CACHE_ACTION", "Read", 1);
    ::setenv("TESSARUL_LOG", (dir / "calls.log").c_str(), 1);
    auto bound = market_data::TessarulDataSource::from_process();
    if (!bound) std::abort();
    return *std::move(bound);
  }();
  return source;
}

// Records `value` as the answer of the call `name(args)` in the process's cache.
inline const CacheRecorder& process_cache() {
  static const CacheRecorder recorder(process_market_data().config().settings);
  return recorder;
}
template <class T>
void record(std::string_view name, const market_data::cached::Args& args, T value) {
  ASSERT_TRUE(process_cache().record<T>(name, args, std::move(value)));
}

}  // namespace kvq::engine::testing

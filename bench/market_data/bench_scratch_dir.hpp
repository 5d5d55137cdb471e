#pragma once
// A folder for one benchmark process's files, created on first use and removed when
// the process exits.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvq::market_data::bench {

inline const std::filesystem::path& bench_scratch_dir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("kvq_market_data_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(bench_scratch_dir(), ignored);
    });
    return path;
  }();
  return dir;
}

}  // namespace kvq::market_data::bench

#pragma once
// A folder for one benchmark process's files, created on first use and removed when
// the process exits.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvq::market_data::bench {

// The folder goes in the destructor of the static that names it: a clean-up registered
// while that static is being made would run after it is destroyed, with no path left.
class BenchScratchDir {
 public:
  BenchScratchDir()
      : path_(std::filesystem::temp_directory_path() / ("kvq_market_data_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  BenchScratchDir(const BenchScratchDir&) = delete;
  BenchScratchDir& operator=(const BenchScratchDir&) = delete;
  ~BenchScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& bench_scratch_dir() {
  static const BenchScratchDir dir;
  return dir.path();
}

}  // namespace kvq::market_data::bench

#pragma once
// Captures the log lines of one test process: installs the global subscriber once, with
// every event enabled and colour off, writing into memory.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvq/log/filter.hpp"
#include "kvq/log/format.hpp"
#include "kvq/log/install.hpp"
#include "kvq/log/writer.hpp"

namespace kvq::testing {

class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture* capture = [] {
      auto* c = new LogCapture();
      auto installed = log::install_global(log::parse_filter("trace").filter,
                                           log::Format(std::make_unique<Sink>(c), std::make_unique<Sink>(c), false));
      (void)installed;
      return c;
    }();
    return *capture;
  }

  // Lines written since the last call.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

  // Whether some captured line contains `text`; clears the capture.
  bool saw(const std::string& text) {
    for (const auto& line : take())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  struct Sink final : log::Writer {
    explicit Sink(LogCapture* c) : capture(c) {}
    std::expected<void, std::string> write(std::string_view bytes) override {
      std::lock_guard lock(capture->mutex_);
      capture->lines_.emplace_back(bytes);
      return {};
    }
    LogCapture* capture;
  };
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kvq::testing

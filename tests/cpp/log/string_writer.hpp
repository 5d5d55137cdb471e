#pragma once
// Collects what a Format writes, for the tests to read back.
#include <string>

#include "kvq/log/writer.hpp"

namespace kvq::log::testing {

class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  std::expected<void, std::string> write(std::string_view bytes) override {
    out_ += bytes;
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace kvq::log::testing

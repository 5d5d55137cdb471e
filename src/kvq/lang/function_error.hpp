#pragma once
// The failure of a built-in function table (an unknown name, or a metric
// function that cannot run): a message the language reports unchanged.
#include <string>
#include <utility>

namespace kvq::lang {

class FunctionError {
 public:
  explicit FunctionError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  friend bool operator==(const FunctionError&, const FunctionError&) = default;

 private:
  std::string message_;
};

}  // namespace kvq::lang

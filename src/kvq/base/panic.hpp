#pragma once
// A broken internal invariant. The run stops with a fixed text; Python sees it as
// kvq_sdk.PanicException (a BaseException), never as a crash of the interpreter.
#include <stdexcept>
#include <string>

namespace kvq {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

// The texts of arithmetic that would trap: integer division and remainder by zero.
inline constexpr const char* kDivideByZero = "attempt to divide by zero";
inline constexpr const char* kRemainderByZero = "attempt to calculate the remainder with a divisor of zero";

// Stops the current operation with `message`.
[[noreturn]] inline void panic(const std::string& message) { throw Panic(message); }

}  // namespace kvq

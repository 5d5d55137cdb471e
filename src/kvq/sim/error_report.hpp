#pragma once
// The engine's error report: a failure with the context it gathered on its way up.
// The root is a `SimulatorError`, a message made on the spot, or an error of a
// component above this one carried without its type. It prints as its outermost
// message; the alternate form lists every message, outermost first, joined by ": ";
// the debug form puts the causes under "Caused by:".
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kvq/base/error_chain.hpp"

namespace kvq::sim {

class SimulatorError;
struct WalletShortfall;

// An error of a component above the engine core (the spot oracle, the market-data
// layer), kept as its messages, outermost first, and its own debug text.
struct ForeignError {
  std::vector<std::string> chain;
  std::string debug;
};

class ErrorReport {
 public:
  // A message error: one formatted text.
  static ErrorReport msg(std::string text);
  // Implicit, so that a function returning `Result<T>` can pass a typed error up.
  ErrorReport(SimulatorError error);
  explicit ErrorReport(ForeignError error);
  // An error chain of a component above this one, with its messages and its text.
  static ErrorReport foreign(const ErrorChain& error);

  // Adds an outer message (the new outermost one).
  ErrorReport& context(std::string outer) &;
  ErrorReport&& context(std::string outer) && { return std::move(context(std::move(outer))); }

  // The outermost message.
  const std::string& to_string() const noexcept { return chain_.front(); }
  // Every message, outermost first, joined by ": ".
  std::string alternate() const;
  // The outermost message, then, when there are causes, "\n\nCaused by:" and one
  // indented line per cause (numbered when there are several).
  std::string debug() const;

  std::span<const std::string> chain() const noexcept { return chain_; }
  // The same messages as an error chain, for components that carry their errors so.
  ErrorChain to_chain() const;
  // The typed root, when the report started as a `SimulatorError`.
  const SimulatorError* simulator_error() const noexcept { return root_.get(); }

  // Marks the report as a wallet short of a token, and by how much; kept through every
  // context added later.
  ErrorReport&& with_shortfall(WalletShortfall shortfall) &&;
  // What the wallet lacks, when that is what failed.
  const WalletShortfall* shortfall() const noexcept { return shortfall_.get(); }

 private:
  explicit ErrorReport(std::vector<std::string> chain) : chain_(std::move(chain)) {}

  std::vector<std::string> chain_;  // outermost first, never empty
  std::shared_ptr<const SimulatorError> root_;
  std::shared_ptr<const WalletShortfall> shortfall_;
};

template <class T>
using Result = std::expected<T, ErrorReport>;

}  // namespace kvq::sim

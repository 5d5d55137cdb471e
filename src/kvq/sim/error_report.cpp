/*
 * Builds error reports as a list of messages, outermost first, beside an optional typed root and
 * wallet shortfall, and renders that list in its several text forms.
 */
#include "kvq/sim/error_report.hpp"

#include <fmt/format.h>

#include "kvq/sim/simulator_error.hpp"
#include "kvq/sim/wallet_shortfall.hpp"

namespace kvq::sim {

ErrorReport ErrorReport::msg(std::string text) {
  std::vector<std::string> chain;
  chain.push_back(std::move(text));
  return ErrorReport(std::move(chain));
}

// The message is taken before the error is moved from, because chain_ is declared, and so
// initialised, before root_.
ErrorReport::ErrorReport(SimulatorError error)
    : chain_{error.to_string()}, root_(std::make_shared<const SimulatorError>(std::move(error))) {}

ErrorReport::ErrorReport(ForeignError error) : chain_(std::move(error.chain)) {
  // An empty chain gets one empty message, since to_string and debug read the front without a
  // check.
  if (chain_.empty()) chain_.emplace_back();
}

ErrorReport ErrorReport::foreign(const ErrorChain& error) {
  return ErrorReport(ForeignError{error.messages(), error.to_string()});
}

ErrorReport& ErrorReport::context(std::string outer) & {
  chain_.insert(chain_.begin(), std::move(outer));
  return *this;
}

ErrorReport&& ErrorReport::with_shortfall(WalletShortfall shortfall) && {
  shortfall_ = std::make_shared<const WalletShortfall>(std::move(shortfall));
  return std::move(*this);
}

ErrorChain ErrorReport::to_chain() const { return ErrorChain::from_messages(chain_); }

std::string ErrorReport::alternate() const { return fmt::format("{}", fmt::join(chain_, ": ")); }

std::string ErrorReport::debug() const {
  std::string text = chain_.front();
  if (chain_.size() == 1) return text;
  text += "\n\nCaused by:";
  if (chain_.size() == 2) return text + "\n    " + chain_[1];
  // Causes are numbered from 0: the chain a, b, c prints a, then "0: b" and "1: c".
  for (std::size_t i = 1; i < chain_.size(); ++i)
    fmt::format_to(std::back_inserter(text), "\n    {}: {}", i - 1, chain_[i]);
  return text;
}

}  // namespace kvq::sim

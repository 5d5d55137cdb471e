#pragma once
// An error that gathers context as it travels up: the outermost message first, then
// each cause. It prints as the messages joined by ": ".
#include <string>
#include <utility>
#include <vector>

#include "kvq/base/expects.hpp"

namespace kvq {

class ErrorChain {
 public:
  explicit ErrorChain(std::string root) { messages_.push_back(std::move(root)); }

  // A whole chain at once, outermost first (at least one message). Building a long
  // chain by context() moves every message already there at each step; this takes
  // them in one go.
  static ErrorChain from_messages(std::vector<std::string> outermost_first) {
    KVQ_EXPECTS(!outermost_first.empty());
    ErrorChain chain;
    chain.messages_ = std::move(outermost_first);
    return chain;
  }

  // Adds an outer message (the new first line of the chain). Chains are a few levels
  // deep; one made of a list of any length is made with from_messages.
  ErrorChain& context(std::string outer) & {
    messages_.insert(messages_.begin(), std::move(outer));
    return *this;
  }
  ErrorChain&& context(std::string outer) && { return std::move(context(std::move(outer))); }

  // Adds a cause beneath every message (the new last line of the chain).
  ErrorChain& caused_by(std::string inner) & {
    messages_.push_back(std::move(inner));
    return *this;
  }
  ErrorChain&& caused_by(std::string inner) && { return std::move(caused_by(std::move(inner))); }

  // Another error as a chain, its causes kept as links of their own: the chain it makes
  // itself (`to_chain()`), or else its message followed by its causes when its type has
  // any (`causes()`, outermost first).
  template <class Error>
  static ErrorChain of(const Error& error) {
    if constexpr (requires { error.to_chain(); }) {
      return error.to_chain();
    } else {
      ErrorChain chain{std::string(error.to_string())};
      if constexpr (requires { error.causes(); })
        for (const auto& cause : error.causes()) chain.caused_by(std::string(cause));
      return chain;
    }
  }

  const std::vector<std::string>& messages() const noexcept { return messages_; }

  std::string to_string() const {
    std::string text;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      if (i != 0) text += ": ";
      text += messages_[i];
    }
    return text;
  }

 private:
  ErrorChain() = default;
  std::vector<std::string> messages_;  // outermost first
};

}  // namespace kvq

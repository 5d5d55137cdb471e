/*
 * Renders wallet errors in two ways: a sentence for people and a structured text that names the
 * variant and its fields. Each way is a visitor with one call operator per alternative of the
 * error variant, and std::visit picks the one for the alternative held. An alternative added to
 * the variant does not compile until both visitors handle it.
 */
#include "kvq/wallet/wallet_error.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/serial/float_text.hpp"

namespace kvq::wallet {

std::string debug_action(const std::optional<std::string>& action_name) {
  return action_name ? fmt::format("Some({})", core::debug_quote(*action_name)) : "None";
}

namespace {

// Any kind other than Overflow reads as Negative, so a further kind needs its own case here.
const char* conversion_name(WalletError::ConversionKind kind) {
  return kind == WalletError::ConversionKind::Overflow ? "Overflow" : "Negative";
}

// Wraps a symbol or identifier in its type name, which the caller passes in: type Identifier and
// text agent1 give Identifier("agent1").
template <class T>
std::string debug_named(const char* type, const T& value) {
  return fmt::format("{}({})", type, core::debug_quote(value.as_str()));
}

struct Display {
  std::string operator()(const WalletError::InsufficientBalances& e) const {
    // The action keeps its debug form even in the sentence, so a missing one reads None and a
    // given one Some(...).
    return fmt::format("Insufficient balance: {} {} required, {} available for agent {} action {}",
                       serial::float_plain(e.amount), e.token, serial::float_plain(e.available), e.agent_name,
                       debug_action(e.action_name));
  }
  std::string operator()(const WalletError::InsufficientLiquidity& e) const {
    return fmt::format("Insufficient liquidity for token {} owned by agent {} action {}", e.token_id, e.agent_name,
                       debug_action(e.action_name));
  }
  std::string operator()(const WalletError::MissingERC721& e) const {
    return fmt::format("Missing ERC721 token {} for agent {} action {}", e.token_id, e.agent_name,
                       debug_action(e.action_name));
  }
  // The kind is left out here; only the debug text tells Overflow from Negative.
  std::string operator()(const WalletError::Conversion&) const { return "Failed to convert value"; }
  std::string operator()(const WalletError::MissingToken&) const { return "Missing token id"; }
};

struct Debug {
  std::string operator()(const WalletError::InsufficientBalances& e) const {
    return fmt::format(
        "InsufficientBalances {{ amount: {}, token: {}, available: {}, agent_name: {}, action_name: {} }}",
        serial::float_debug(e.amount), debug_named("TokenSymbol", e.token), serial::float_debug(e.available),
        debug_named("Identifier", e.agent_name), debug_action(e.action_name));
  }
  // Serves the two alternatives that consist of token_id, agent_name and action_name; only the
  // variant name differs.
  template <class E>
  std::string token_error(const char* variant, const E& e) const {
    return fmt::format("{} {{ token_id: {}, agent_name: {}, action_name: {} }}", variant, core::debug_quote(e.token_id),
                       debug_named("Identifier", e.agent_name), debug_action(e.action_name));
  }
  std::string operator()(const WalletError::InsufficientLiquidity& e) const {
    return token_error("InsufficientLiquidity", e);
  }
  std::string operator()(const WalletError::MissingERC721& e) const { return token_error("MissingERC721", e); }
  std::string operator()(const WalletError::Conversion& e) const {
    return fmt::format("Conversion({})", conversion_name(e.kind));
  }
  std::string operator()(const WalletError::MissingToken& e) const {
    return fmt::format("MissingToken {{ token_name: {} }}", core::debug_quote(e.token_name));
  }
};

}  // namespace

std::string WalletError::to_string() const { return std::visit(Display{}, error); }
std::string WalletError::debug_string() const { return std::visit(Debug{}, error); }

}  // namespace kvq::wallet

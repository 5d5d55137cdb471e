#pragma once
// The error of wallet operations.
#include <optional>
#include <string>
#include <variant>

#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"

namespace kvq::wallet {

struct WalletError {
  // Amounts in token units.
  struct InsufficientBalances {
    double amount;
    core::TokenSymbol token;
    double available;
    core::Identifier agent_name;
    std::optional<std::string> action_name;
  };
  struct InsufficientLiquidity {
    std::string token_id;
    core::Identifier agent_name;
    std::optional<std::string> action_name;
  };
  struct MissingERC721 {
    std::string token_id;
    core::Identifier agent_name;
    std::optional<std::string> action_name;
  };
  enum class ConversionKind { Overflow, Negative };
  struct Conversion {
    ConversionKind kind;
  };
  struct MissingToken {
    std::string token_name;
  };

  std::variant<InsufficientBalances, InsufficientLiquidity, MissingERC721, Conversion, MissingToken> error;

  std::string to_string() const;
  std::string debug_string() const;
};

// "None", or Some("text") with the text escaped as in debug output.
std::string debug_action(const std::optional<std::string>& action_name);

}  // namespace kvq::wallet

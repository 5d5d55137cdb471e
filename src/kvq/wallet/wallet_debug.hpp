#pragma once
// Debug texts of wallets and their parts: the type name, then the fields in declaration
// order in braces, each as name, colon, blank and the field's own debug text.
#include <string>

#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet {

std::string debug_string(const Wallet& wallet);
std::string debug_string(const TokenMetadata& metadata);
std::string debug_string(const LPTokenUniv3& token);

// "{k: v, k: v}" in the map's iteration order.
template <class Map, class KeyText, class ValueText>
std::string debug_entries(const Map& map, KeyText&& key_text, ValueText&& value_text) {
  std::string out = "{";
  for (const auto& [key, value] : map) {
    if (out.size() > 1) out += ", ";
    out += key_text(key);
    out += ": ";
    out += value_text(value);
  }
  return out + "}";
}

}  // namespace kvq::wallet

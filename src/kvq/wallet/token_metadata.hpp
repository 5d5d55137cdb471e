#pragma once
// What a wallet knows about one token: its name, symbol and number of decimals.
#include <cstdint>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/revertible/record_change.hpp"

namespace kvq::wallet {

struct TokenMetadata {
  core::ArcStr name;
  core::TokenSymbol symbol;
  std::uint8_t decimals = 0;

  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

}  // namespace kvq::wallet

template <>
struct kvq::revertible::RecordFields<kvq::wallet::TokenMetadata>
    : Fields<&kvq::wallet::TokenMetadata::name, &kvq::wallet::TokenMetadata::symbol,
             &kvq::wallet::TokenMetadata::decimals> {};

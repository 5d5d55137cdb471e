/*
 * Keeps a token's descriptive data as a plain comparable value and lists its fields once, for
 * reading and writing it as a record and for undoing changes to it.
 */
#pragma once
// What a wallet knows about one token: its name, symbol and number of decimals.
#include <cstdint>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/revertible/record_change.hpp"
#include "kvq/serial/record_desc.hpp"

namespace kvq::wallet {

struct TokenMetadata {
  core::ArcStr name;
  core::TokenSymbol symbol;
  std::uint8_t decimals = 0;

  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

}  // namespace kvq::wallet

template <>
struct kvq::serial::Description<kvq::wallet::TokenMetadata> {
  using T = kvq::wallet::TokenMetadata;
  static constexpr auto value =
      record<T>("TokenMetadata", field("name", &T::name), field("symbol", &T::symbol), field("decimals", &T::decimals));
};

// Built from the description above, which must therefore come first; a new member has to be added
// there too.
template <>
struct kvq::revertible::RecordFields<kvq::wallet::TokenMetadata>
    : kvq::serial::MembersOf<kvq::revertible::Fields, kvq::wallet::TokenMetadata>::type {};

#pragma once
// What a wallet lacks when a protocol refuses a request because a holding is short,
// kept beside the protocol's text so that a reader of the failure need not take the
// amount back out of words meant for people.
#include <cstdint>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal.hpp"

namespace kvq::sim {

struct WalletShortfall {
  core::EthAddr owner;        // whose wallet
  core::TokenSymbol token;    // the token it is short of
  decimal::Decimal units;     // how much it lacks, in the token's smallest units; NaN when unknown
  std::uint8_t decimals = 0;  // the token's decimals, as the protocol counts it
};

}  // namespace kvq::sim

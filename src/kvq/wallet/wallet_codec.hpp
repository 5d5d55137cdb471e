#pragma once
// Document forms of wallets, their token metadata and position tokens: MessagePack for
// pickles (named or positional records), JSON inside the simulator's document.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/codec.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::serial {

template <>
struct Codec<wallet::BigInt> {
  static std::expected<wallet::BigInt, Error> read(Reader& r);
  static Value write(const wallet::BigInt& x, const WriteContext& w);
};
template <>
struct Codec<wallet::TokenMetadata> : DeclaredRecord<wallet::TokenMetadata> {};
template <>
struct Codec<wallet::LPTokenUniv3> : DeclaredRecord<wallet::LPTokenUniv3> {};
template <>
struct Codec<wallet::Wallet> : DeclaredRecord<wallet::Wallet> {};

}  // namespace kvq::serial

namespace kvq::wallet {

// Pickles: the wallet in the named form, a position token in the positional one. The
// readers take either form and ignore bytes after the record.
std::string to_msgpack(const Wallet& wallet, serial::RecordForm form);
std::expected<Wallet, serial::Error> wallet_from_msgpack(std::string_view bytes);
std::string to_msgpack(const LPTokenUniv3& token, serial::RecordForm form);
std::expected<LPTokenUniv3, serial::Error> lp_token_from_msgpack(std::string_view bytes);

// The compact JSON object of a wallet.
std::string to_json(const Wallet& wallet);
std::expected<Wallet, serial::Error> wallet_from_json(std::string_view text);

}  // namespace kvq::wallet

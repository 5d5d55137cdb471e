#include "kvq/wallet/wallet_codec.hpp"

#include <array>
#include <optional>
#include <tuple>
#include <utility>

#include "kvq/decimal/serialized_decimal.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/wallet/field_list_codec.hpp"

namespace kvq::serial {
namespace {

// Holdings are always amounts in smallest units: each is tagged "Unscaled", and an
// amount tagged "Scaled" is refused.
struct HoldingsCodec {
  static std::expected<wallet::Holdings, Error> read(const Value& v, ReadContext& cx) {
    wallet::Holdings out;
    auto r = read_map_entries(v, cx, &out, [](void* self, const Value& key, const Value& value,
                                              ReadContext& c) -> std::expected<void, Error> {
      auto token = Codec<core::TokenSymbol>::read(key, c);
      if (!token) return std::unexpected(std::move(token.error()));
      auto amount = Codec<decimal::UnscaledDecimal>::read(value, c);
      if (!amount) return std::unexpected(std::move(amount.error()));
      static_cast<wallet::Holdings*>(self)->insert_or_assign(std::move(*token), amount->inner);
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
  }
  static Value write(const wallet::Holdings& x, const WriteContext& w) {
    Value out = Value::map();
    out.reserve(x.size());
    for (const auto& [token, amount] : x)
      out.insert(Codec<core::TokenSymbol>::write(token, w), Codec<decimal::UnscaledDecimal>::write({amount}, w));
    return out;
  }
};

using TokenMetadataFields = FieldList<Codec<core::ArcStr>, Codec<core::TokenSymbol>, Codec<std::uint8_t>>;
constexpr std::array<std::string_view, 3> kTokenMetadataNames = {"name", "symbol", "decimals"};

using LPTokenFields =
    FieldList<Codec<std::string>, Codec<std::int32_t>, Codec<std::int32_t>, Codec<wallet::BigInt>,
              Codec<std::string>, Codec<double>, Codec<double>, Codec<wallet::BigInt>, Codec<wallet::BigInt>>;
constexpr std::array<std::string_view, 9> kLPTokenNames = {
    "token_id",  "tick_lower",          "tick_upper",   "liquidity",          "pool_name",
    "fee_growth_inside_0_last_x128",    "fee_growth_inside_1_last_x128",      "tokens_owed_0", "tokens_owed_1"};

using WalletFields = FieldList<HoldingsCodec, Codec<wallet::TokensMetadata>, Codec<std::vector<wallet::LPTokenUniv3>>,
                               Codec<core::Identifier>, Codec<wallet::MappingTokenIds>,
                               Codec<wallet::UserMetadataStore>>;
constexpr std::array<std::string_view, 6> kWalletNames = {"holdings",   "tokens_metadata",   "erc721_tokens",
                                                          "agent_name", "mapping_token_ids", "user_metadata_store"};

constexpr std::string_view kDigitsExpected = "a sequence of unsigned 32-bit numbers";

}  // namespace

// Base-2^32 digits, least significant first; zero is the empty array. Trailing zero
// digits are accepted, so any such array reads.
std::expected<wallet::BigInt, Error> Codec<wallet::BigInt>::read(const Value& v, ReadContext& cx) {
  Value scratch;
  auto seq = sequence_of(v, cx, scratch, kDigitsExpected);
  if (!seq) return std::unexpected(std::move(seq.error()));
  std::vector<std::uint32_t> digits;
  digits.reserve((*seq)->size());
  for (const Value& item : (*seq)->items()) {
    auto digit = Codec<std::uint32_t>::read(item, cx);
    if (!digit) return std::unexpected(std::move(digit.error()));
    digits.push_back(*digit);
  }
  // In one pass: shifting digit by digit would be quadratic in a long array.
  wallet::BigInt out;
  if (!digits.empty()) boost::multiprecision::import_bits(out, digits.begin(), digits.end(), 32, false);
  return out;
}

Value Codec<wallet::BigInt>::write(const wallet::BigInt& x, const WriteContext&) {
  Value out = Value::array();
  wallet::BigInt rest = x;
  while (rest > 0) {
    out.push(Value::uint(static_cast<std::uint32_t>(rest & 0xffffffffu)));
    rest >>= 32;
  }
  return out;
}

std::expected<wallet::TokenMetadata, Error> Codec<wallet::TokenMetadata>::read(const Value& v, ReadContext& cx) {
  auto fields = TokenMetadataFields::read(v, cx, "TokenMetadata", kTokenMetadataNames);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto& [name, symbol, decimals] = *fields;
  return wallet::TokenMetadata{std::move(name), std::move(symbol), decimals};
}

Value Codec<wallet::TokenMetadata>::write(const wallet::TokenMetadata& x, const WriteContext& w) {
  return TokenMetadataFields::write(w, kTokenMetadataNames, x.name, x.symbol, x.decimals);
}

std::expected<wallet::LPTokenUniv3, Error> Codec<wallet::LPTokenUniv3>::read(const Value& v, ReadContext& cx) {
  auto fields = LPTokenFields::read(v, cx, "LPTokenUniv3", kLPTokenNames);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return std::make_from_tuple<wallet::LPTokenUniv3>(std::move(*fields));
}

Value Codec<wallet::LPTokenUniv3>::write(const wallet::LPTokenUniv3& x, const WriteContext& w) {
  return LPTokenFields::write(w, kLPTokenNames, x.token_id, x.tick_lower, x.tick_upper, x.liquidity, x.pool_name,
                              x.fee_growth_inside_0_last_x128, x.fee_growth_inside_1_last_x128, x.tokens_owed_0,
                              x.tokens_owed_1);
}

std::expected<wallet::Wallet, Error> Codec<wallet::Wallet>::read(const Value& v, ReadContext& cx) {
  auto fields = WalletFields::read(v, cx, "Wallet", kWalletNames);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return std::make_from_tuple<wallet::Wallet>(std::move(*fields));
}

Value Codec<wallet::Wallet>::write(const wallet::Wallet& x, const WriteContext& w) {
  return WalletFields::write(w, kWalletNames, x.holdings, x.tokens_metadata, x.erc721_tokens, x.agent_name,
                             x.mapping_token_ids, x.user_metadata_store);
}

}  // namespace kvq::serial

namespace kvq::wallet {

namespace {
// Writing fails only for integers beyond 64 bits, which these records never hold.
std::string unwrap_written(std::expected<std::string, serial::Error> written) { return std::move(*written); }
}  // namespace

std::string to_msgpack(const Wallet& wallet, serial::RecordForm form) {
  return unwrap_written(serial::to_msgpack(wallet, form));
}
std::expected<Wallet, serial::Error> wallet_from_msgpack(std::string_view bytes) {
  return serial::from_msgpack<Wallet>(bytes);
}
std::string to_msgpack(const LPTokenUniv3& token, serial::RecordForm form) {
  return unwrap_written(serial::to_msgpack(token, form));
}
std::expected<LPTokenUniv3, serial::Error> lp_token_from_msgpack(std::string_view bytes) {
  return serial::from_msgpack<LPTokenUniv3>(bytes);
}
std::string to_json(const Wallet& wallet) { return unwrap_written(serial::to_json(wallet)); }
std::expected<Wallet, serial::Error> wallet_from_json(std::string_view text) {
  return serial::from_json<Wallet>(text);
}

}  // namespace kvq::wallet

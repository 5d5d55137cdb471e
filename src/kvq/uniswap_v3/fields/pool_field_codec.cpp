// Document forms of the pool's fields and of their parser: a variant without a
// token is its name ("DexSpot"), one with a token {"TotalVolume":{"token":[0,null]}}
// (also read from [[0,null]]); TotalFees without a token has a null token. The
// parser is {"whitelist":["WETH","USDC"]}.
#include <optional>
#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/fields/whitelist_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/fields/detail/pool_field_names.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"

namespace kvq::uniswap_v3 {
namespace {
// Two variants share the required-token shape; each reports its own name.
template <FieldUniswapV3::Kind K>
struct TokenBody {
  // Not optional, so a body that was read always yields the token that the FieldUniswapV3
  // constructor demands for these kinds.
  fields::WhitelistIndex token;
};
struct FeesBody {
  // Empty stands for fees over both tokens and is passed to the field as it is.
  std::optional<fields::WhitelistIndex> token;
};
struct PoolParserBody {
  fields::Whitelist whitelist;
};
}  // namespace
}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <uniswap_v3::FieldUniswapV3::Kind K>
struct Description<uniswap_v3::TokenBody<K>> {
  // The kind is a template parameter so that the record name can be chosen at compile time: the
  // two bodies have the same layout and differ only in this text.
  static constexpr auto value = record<uniswap_v3::TokenBody<K>>(K == uniswap_v3::FieldUniswapV3::Kind::TotalVolume
                                                                     ? "variant FieldUniswapV3::TotalVolume"
                                                                     : "variant FieldUniswapV3::TotalHoldings",
                                                                 field("token", &uniswap_v3::TokenBody<K>::token));
};

template <>
struct Description<uniswap_v3::FeesBody> {
  static constexpr auto value = record<uniswap_v3::FeesBody>(
      "variant FieldUniswapV3::TotalFees", field("token", &uniswap_v3::FeesBody::token, Presence::Optional));
};

template <>
struct Description<uniswap_v3::PoolParserBody> {
  static constexpr auto value =
      record<uniswap_v3::PoolParserBody>("UniswapV3Parser", field("whitelist", &uniswap_v3::PoolParserBody::whitelist));
};

}  // namespace kvq::serial

namespace kvq::uniswap_v3 {

namespace {
using PoolKind = FieldUniswapV3::Kind;
using fields::DynField;

// Reads the one-token body and builds the field of kind K, the same K that selected the record's
// name.
template <PoolKind K>
std::expected<DynField, serial::Error> read_token_variant(serial::Reader& r) {
  auto body = KVQ_TRY(serial::RecordCodec<TokenBody<K>>::read(r));
  return DynField::make<FieldUniswapV3>(K, body.token);
}

// Turns the variant that read_external matched into a field. The index is cast straight to a kind,
// so kPoolFieldVariants must list its names in the order of Kind: index 3 has to be the name of
// TotalVolume.
std::expected<DynField, serial::Error> read_pool_variant(serial::VariantBody& b) {
  const auto kind = static_cast<PoolKind>(b.index());
  if (FieldUniswapV3::token_use(kind) == TokenUse::None) {
    // A kind without a token must come as a bare variant, and an error from this check ends the
    // read before a field is made.
    KVQ_TRY(b.unit());
    return DynField::make<FieldUniswapV3>(kind);
  }
  auto r = KVQ_TRY(b.body("struct variant"));
  switch (kind) {
    case PoolKind::TotalVolume: return read_token_variant<PoolKind::TotalVolume>(*r);
    case PoolKind::TotalHoldings: return read_token_variant<PoolKind::TotalHoldings>(*r);
    // Only TotalFees gets here: the kinds without a token returned above and the two that require
    // one have their own cases. A new kind that takes a token needs a case too, or it would be
    // read as TotalFees.
    default: {
      auto fees = KVQ_TRY(serial::RecordCodec<FeesBody>::read(*r));
      return DynField::make<FieldUniswapV3>(PoolKind::TotalFees, fees.token);
    }
  }
}
}  // namespace

// The mirror of read_pool_variant: both sides use the same body records and the same variant
// table, so a change to one form has to be made in both.
serial::Value FieldUniswapV3::write_body(const serial::WriteContext& w) const {
  const std::string_view variant = detail::kPoolFieldVariants[static_cast<std::size_t>(kind_)];
  switch (kind_) {
    case PoolKind::TotalVolume:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor checked the required token
      return serial::external(variant, serial::RecordCodec<TokenBody<PoolKind::TotalVolume>>::write({*token_}, w));
    case PoolKind::TotalHoldings:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): as above
      return serial::external(variant, serial::RecordCodec<TokenBody<PoolKind::TotalHoldings>>::write({*token_}, w));
    case PoolKind::TotalFees:
      // The optional goes in whole, so a missing token reaches the codec as an empty value and is
      // not dereferenced.
      return serial::external(variant, serial::RecordCodec<FeesBody>::write(FeesBody{token_}, w));
    // The kinds without a token, written as the name alone. A new kind with a token would lose it
    // here unless it gets its own case.
    default: return serial::unit_variant(variant);
  }
}

// Passes the variant names and the callback to read_external; the callback then builds the field
// from the variant's index and body.
std::expected<DynField, serial::Error> FieldUniswapV3::read_body(serial::Reader& body) {
  return serial::read_external<DynField>(body, "FieldUniswapV3", detail::kPoolFieldVariants, &read_pool_variant);
}

serial::Value UniswapV3Parser::write_body(const serial::WriteContext& w) const {
  // The record takes a copy of the whitelist, as this method is const and the parser keeps its
  // own.
  return serial::RecordCodec<PoolParserBody>::write(PoolParserBody{whitelist}, w);
}

std::expected<std::unique_ptr<fields::FieldParser>, serial::Error> UniswapV3Parser::read_body(serial::Reader& body) {
  auto parsed = KVQ_TRY(serial::RecordCodec<PoolParserBody>::read(body));
  // The parsed record is local, so its whitelist can be moved into the new parser.
  return std::make_unique<UniswapV3Parser>(std::move(parsed.whitelist));
}

}  // namespace kvq::uniswap_v3

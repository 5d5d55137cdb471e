// Document forms of an agent's pool fields and of their parser: every variant is
// {"Name":{...}} with "position" (null when absent), and for TokenAmount,
// FeesNotCollected and FeesCollected "token" before it ([index,null], or null);
// a body is also read from an array in member order. The parser is
// {"whitelist":["WETH","USDC"]}.
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/whitelist_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/detail/pool_field_names.hpp"

namespace kvq::uniswap_v3 {
namespace {
using AgentPoolKind = FieldAgentUniswapV3::Kind;

// Indexed by variant number, so the order must follow Kind. A name too many fails to compile, but
// one too few would leave an empty name at the end.
constexpr std::array<std::string_view, FieldAgentUniswapV3::kKinds> kRecordNames{
    "variant FieldAgentUniswapV3::ActiveLiquidity",
    "variant FieldAgentUniswapV3::Liquidity",
    "variant FieldAgentUniswapV3::TokenAmount",
    "variant FieldAgentUniswapV3::NetPosition",
    "variant FieldAgentUniswapV3::TotalFees",
    "variant FieldAgentUniswapV3::FeesNotCollected",
    "variant FieldAgentUniswapV3::FeesCollected",
    "variant FieldAgentUniswapV3::AbsImpermanentLoss",
    "variant FieldAgentUniswapV3::PercImpermanentLoss",
    "variant FieldAgentUniswapV3::StaticPtfValue",
    "variant FieldAgentUniswapV3::PermanentLoss",
    "variant FieldAgentUniswapV3::LossVersusRebalancing",
    "variant FieldAgentUniswapV3::TotalFeesRelativeToLvr",
    "variant FieldAgentUniswapV3::LowerBoundPrice",
    "variant FieldAgentUniswapV3::UpperBoundPrice",
};

constexpr TokenUse token_use_of(std::size_t k) { return FieldAgentUniswapV3::token_use(static_cast<AgentPoolKind>(k)); }

// The members of variant K with the types its shape needs: a required member is
// a plain value, so a document cannot leave it out or null it.
template <std::size_t K>
struct Body {
  using Token = std::conditional_t<token_use_of(K) == TokenUse::Required, fields::WhitelistIndex,
                                   std::optional<fields::WhitelistIndex>>;
  using Position = std::conditional_t<FieldAgentUniswapV3::position_required(static_cast<AgentPoolKind>(K)),
                                      core::ArcStr, std::optional<core::ArcStr>>;
  // Present even for kinds that take no token, where the description leaves it out and it stays
  // empty.
  Token token{};
  Position position{};
};

// A plain holder for the parser's one member, so that the record description need not deal with
// the polymorphic parser class.
struct AgentPoolParserBody {
  fields::Whitelist whitelist;
};
}  // namespace
}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <std::size_t K>
struct Description<uniswap_v3::Body<K>> {
  using B = uniswap_v3::Body<K>;
  // A function rather than a plain initializer, because the two branches return records of
  // different types and if constexpr needs a function body. Token is listed before position, which
  // is also the order of the array form: TokenAmount, variant 2, reads its token first, while
  // NetPosition, variant 3, has the position as its single member.
  static constexpr auto describe() {
    constexpr Presence position_presence =
        uniswap_v3::FieldAgentUniswapV3::position_required(static_cast<uniswap_v3::AgentPoolKind>(K))
            ? Presence::Required
            : Presence::Optional;
    constexpr auto use = uniswap_v3::token_use_of(K);
    if constexpr (use == uniswap_v3::TokenUse::None)
      return record<B>(uniswap_v3::kRecordNames[K], field("position", &B::position, position_presence));
    else
      return record<B>(
          uniswap_v3::kRecordNames[K],
          field("token", &B::token, use == uniswap_v3::TokenUse::Required ? Presence::Required : Presence::Optional),
          field("position", &B::position, position_presence));
  }
  static constexpr auto value = describe();
};

template <>
struct Description<uniswap_v3::AgentPoolParserBody> {
  static constexpr auto value = record<uniswap_v3::AgentPoolParserBody>(
      "AgentUniswapV3Parser", field("whitelist", &uniswap_v3::AgentPoolParserBody::whitelist));
};

}  // namespace kvq::serial

namespace kvq::uniswap_v3 {

namespace {
using fields::DynField;

// Reads the body typed for variant K, then widens its members to the optionals the constructor
// takes. A missing required member fails in the record read and returns an error, so the
// constructor's panic is not reached by way of a bad document.
template <std::size_t K>
std::expected<DynField, serial::Error> read_agent_pool_variant(serial::Reader& r) {
  auto body = KVQ_TRY(serial::RecordCodec<Body<K>>::read(r));
  std::optional<fields::WhitelistIndex> token;
  if constexpr (token_use_of(K) != TokenUse::None) token = body.token;
  return DynField::make<FieldAgentUniswapV3>(static_cast<AgentPoolKind>(K), token, std::move(body.position));
}

// The reverse of the read: fills Body<K> from the field and lets the same description write it.
// Dereferencing a required member is sound because the constructor refused a field without it. K
// must be the field's own kind, which the caller ensures by choosing the writer with kind_.
template <std::size_t K>
serial::Value write_variant(const FieldAgentUniswapV3& f, const serial::WriteContext& w) {
  Body<K> body;
  if constexpr (token_use_of(K) == TokenUse::Required)
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor checked the required token
    body.token = *f.token();
  else if constexpr (token_use_of(K) == TokenUse::Optional)
    body.token = f.token();
  if constexpr (std::is_same_v<typename Body<K>::Position, core::ArcStr>)
    body.position = *f.position();
  else
    body.position = f.position();
  return serial::RecordCodec<Body<K>>::write(body, w);
}

using Read = std::expected<DynField, serial::Error> (*)(serial::Reader&);
using Write = serial::Value (*)(const FieldAgentUniswapV3&, const serial::WriteContext&);

// Expands to one function pointer per variant, with entry K made for variant K, so a variant
// number known only at run time can select code compiled for its shape.
template <std::size_t... K>
constexpr auto readers(std::index_sequence<K...>) {
  return std::array<Read, sizeof...(K)>{&read_agent_pool_variant<K>...};
}
template <std::size_t... K>
constexpr auto writers(std::index_sequence<K...>) {
  return std::array<Write, sizeof...(K)>{&write_variant<K>...};
}
// Both tables take their size from kKinds, so a new kind gets its reader and writer once that
// count and the name tables grow with it.
constexpr auto kReaders = readers(std::make_index_sequence<FieldAgentUniswapV3::kKinds>{});
constexpr auto kWriters = writers(std::make_index_sequence<FieldAgentUniswapV3::kKinds>{});
}  // namespace

serial::Value FieldAgentUniswapV3::write_body(const serial::WriteContext& w) const {
  // One number picks both the variant's name and its writer, so the two tables must agree in
  // order.
  const auto k = static_cast<std::size_t>(kind_);
  return serial::external(detail::kAgentPoolFieldVariants[k], kWriters[k](*this, w));
}

std::expected<DynField, serial::Error> FieldAgentUniswapV3::read_body(serial::Reader& body) {
  return serial::read_external<DynField>(body, "FieldAgentUniswapV3", detail::kAgentPoolFieldVariants,
                                         [](serial::VariantBody& b) -> std::expected<DynField, serial::Error> {
                                           // The body is taken first, and an error there returns
                                           // before any reader is chosen. The index is the place
                                           // of the variant's name in the table: "LowerBoundPrice"
                                           // is 13, so kReaders[13] runs, whose Body demands a
                                           // position and lists no token.
                                           auto r = KVQ_TRY(b.body("struct variant"));
                                           return kReaders[b.index()](*r);
                                         });
}

serial::Value AgentUniswapV3Parser::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<AgentPoolParserBody>::write(AgentPoolParserBody{whitelist}, w);
}

std::expected<std::unique_ptr<fields::FieldParser>, serial::Error> AgentUniswapV3Parser::read_body(
    serial::Reader& body) {
  // The whitelist is moved into the new parser, as the parsed holder is not used again.
  auto parsed = KVQ_TRY(serial::RecordCodec<AgentPoolParserBody>::read(body));
  return std::make_unique<AgentUniswapV3Parser>(std::move(parsed.whitelist));
}

}  // namespace kvq::uniswap_v3

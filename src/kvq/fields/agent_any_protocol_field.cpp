/*
 * Gives the per-agent figures their names, debug text, document form and hash, and converts them
 * from and to field names. A figure's enum value doubles as its index in both name tables and as
 * its variant index in documents, so all three must keep the same order. WalletHoldings is the
 * exception throughout: it alone has a token, held as a position in the parser's whitelist, which
 * parse finds from the token's text and render turns back into a symbol.
 */
#include "kvq/fields/agent_any_protocol_field.hpp"

#include <array>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/fields/whitelist_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {
namespace {
// The document body of the one variant with data, kept as a plain struct so that the record codec
// can describe it.
struct WalletHoldings {
  WhitelistIndex token;
};
struct AnyProtocolParserBody {
  Whitelist whitelist;
};
}  // namespace
}  // namespace kvq::fields

namespace kvq::serial {

template <>
struct Description<fields::WalletHoldings> {
  static constexpr auto value = record<fields::WalletHoldings>("variant AgentAnyProtocolField::WalletHoldings",
                                                               field("token", &fields::WalletHoldings::token));
};

template <>
struct Description<fields::AnyProtocolParserBody> {
  static constexpr auto value = record<fields::AnyProtocolParserBody>(
      "AgentAnyProtocolFieldParser", field("whitelist", &fields::AnyProtocolParserBody::whitelist));
};

}  // namespace kvq::serial

namespace kvq::fields {

namespace {
using FigureKind = AgentAnyProtocolField::Kind;
// In the order of Kind: Pnl has the value 3 and finds "Pnl" here and "pnl" in the table below. A
// new kind needs an entry at its own place in both.
constexpr std::array<std::string_view, 5> kAgentFigureVariants{"WalletHoldings", "NetPosition", "TotalHolding", "Pnl",
                                                               "TotalFees"};
constexpr std::array<std::string_view, 5> kAgentFigureNames{"wallet_holdings", "net_position", "total_holding", "pnl",
                                                            "total_fees"};
constexpr std::string_view kToken = "token";

std::size_t number(FigureKind kind) { return static_cast<std::size_t>(kind); }
}  // namespace

std::string_view AgentAnyProtocolField::field_name() const noexcept { return kAgentFigureNames[number(kind_)]; }

std::string AgentAnyProtocolField::debug_text() const {
  if (kind_ != FigureKind::WalletHoldings) return std::string(kAgentFigureVariants[number(kind_)]);
  return fmt::format("WalletHoldings {{ token: {} }}", token_.value);
}

serial::Value AgentAnyProtocolField::write_body(const serial::WriteContext& w) const {
  // A figure without a token is written as its variant name alone, WalletHoldings as its name with
  // a record beneath. read_body makes the same split, so the two must change together.
  if (kind_ != FigureKind::WalletHoldings) return serial::unit_variant(kAgentFigureVariants[number(kind_)]);
  return serial::external(kAgentFigureVariants[0],
                          serial::RecordCodec<WalletHoldings>::write(WalletHoldings{token_}, w));
}

void AgentAnyProtocolField::hash(core::SipHasher13& hasher) const {
  hasher.write_u64(number(kind_));
  // Other figures leave the token out, as it tells them nothing; the kind already separates them.
  if (kind_ == FigureKind::WalletHoldings) token_.hash(hasher);
}

std::expected<DynField, serial::Error> AgentAnyProtocolField::read_body(serial::Reader& body) {
  return serial::read_external<DynField>(
      body, "AgentAnyProtocolField", kAgentFigureVariants,
      [](serial::VariantBody& b) -> std::expected<DynField, serial::Error> {
        // The index is the variant's place in the name table, which is why it can be compared with
        // a Kind and cast to one.
        if (b.index() != number(FigureKind::WalletHoldings)) {
          KVQ_TRY(b.unit());
          return DynField::make<AgentAnyProtocolField>(figure(static_cast<FigureKind>(b.index())));
        }
        auto r = KVQ_TRY(b.body("struct variant"));
        auto holdings = KVQ_TRY(serial::RecordCodec<WalletHoldings>::read(*r));
        return DynField::make<AgentAnyProtocolField>(wallet_holdings(holdings.token));
      });
}

std::string AgentAnyProtocolFieldParser::debug_text() const {
  return fmt::format("AgentAnyProtocolFieldParser {{ whitelist: {} }}", whitelist.debug_text());
}

serial::Value AgentAnyProtocolFieldParser::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<AnyProtocolParserBody>::write(AnyProtocolParserBody{whitelist}, w);
}

std::expected<DynField, FieldParseError> AgentAnyProtocolFieldParser::parse(
    std::string_view field_name, const core::ComposedIdentifier& name) const {
  // The search ends at the matching place or at the table's size: "pnl" stops at 3 and is cast to
  // Kind::Pnl, while an unmatched name runs to 5 and becomes UnknownField.
  std::size_t kind = 0;
  while (kind < kAgentFigureNames.size() && kAgentFigureNames[kind] != field_name) ++kind;
  if (kind == kAgentFigureNames.size()) return std::unexpected(UnknownField{core::ArcStr(field_name)});
  if (kind != number(FigureKind::WalletHoldings)) {
    // Options given to a figure that takes none are an error, not ignored.
    KVQ_TRY(expect_no_options(name));
    return DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(static_cast<FigureKind>(kind)));
  }
  // The text is resolved against this parser's own whitelist, so the position kept in the field
  // has a meaning only together with that list.
  auto token =
      KVQ_TRY(read_one_option(name, kToken, [&](std::string_view text) { return whitelist.parse_token_id(text); }));
  return DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings(token));
}

std::expected<void, RenderError> AgentAnyProtocolFieldParser::render(std::string& out, const DynField& field) const {
  const auto* figure = field->as<AgentAnyProtocolField>();
  // The cast gives null when the field is of another type, as when it is rendered by a parser of a
  // different kind from the one that made it.
  if (!figure) return std::unexpected(RenderError{std::string(kParserSwitched)});
  const std::string_view components[] = {figure->field_name()};
  const auto token = figure->token();
  if (!token) {
    render_field_name(out, components, {});
    return {};
  }
  // Looked up before anything is appended, so a position the whitelist refuses leaves `out` as it
  // was.
  auto symbol = whitelist.symbol_at(*token);
  if (!symbol) return std::unexpected(RenderError{symbol.error().to_string()});
  const RenderedOption options[] = {{kToken, (*symbol)->as_str()}};
  render_field_name(out, components, options);
  return {};
}

std::expected<std::unique_ptr<FieldParser>, serial::Error> AgentAnyProtocolFieldParser::read_body(
    serial::Reader& body) {
  auto parsed = KVQ_TRY(serial::RecordCodec<AnyProtocolParserBody>::read(body));
  return std::make_unique<AgentAnyProtocolFieldParser>(std::move(parsed.whitelist));
}

}  // namespace kvq::fields

/*
 * Implements the market spot field and its parser. Parsing turns the pair option into two
 * whitelist positions, and rendering turns those positions back into symbols, so a field has to be
 * rendered with the whitelist it was parsed with or one grown from it. Serialization goes through
 * two small local structs whose record descriptions give the stored layout.
 */
#include "kvq/fields/common_field.hpp"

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
struct MarketSpot {
  TokenIdPair pair;
};
struct ParserBody {
  Whitelist whitelist;
};
}  // namespace
}  // namespace kvq::fields

namespace kvq::serial {

// The descriptions must be specialized in the namespace of the primary template and before the
// first use of RecordCodec on these types, which is why kvq::fields is closed and reopened around
// them.
template <>
struct Description<fields::MarketSpot> {
  static constexpr auto value =
      record<fields::MarketSpot>("variant CommonField::MarketSpot", field("pair", &fields::MarketSpot::pair));
};

template <>
struct Description<fields::ParserBody> {
  static constexpr auto value =
      record<fields::ParserBody>("CommonFieldParser", field("whitelist", &fields::ParserBody::whitelist));
};

}  // namespace kvq::serial

namespace kvq::fields {

namespace {
// Writing uses entry 0 as the tag and reading accepts this same list, so the two stay in step.
constexpr std::array<std::string_view, 1> kCommonFieldVariants{"MarketSpot"};
constexpr std::string_view kMarketSpot = "market_spot";
}  // namespace

std::string CommonField::debug_text() const {
  return fmt::format("MarketSpot {{ pair: TokenIdPair {{ base: {}, quote: {} }} }}", pair_.base.value,
                     pair_.quote.value);
}

serial::Value CommonField::write_body(const serial::WriteContext& w) const {
  return serial::external(kCommonFieldVariants[0], serial::RecordCodec<MarketSpot>::write(MarketSpot{pair_}, w));
}

// The order matters: it keeps the pair 0, 1 apart from its inverse 1, 0.
void CommonField::hash(core::SipHasher13& hasher) const {
  pair_.base.hash(hasher);
  pair_.quote.hash(hasher);
}

namespace {
// Positions can't be checked against a whitelist here, as none is at hand; rendering reports those
// out of range.
std::expected<DynField, serial::Error> read_market_spot(serial::VariantBody& b) {
  auto r = KVQ_TRY(b.body("struct variant"));
  auto spot = KVQ_TRY(serial::RecordCodec<MarketSpot>::read(*r));
  // No name can carry such a pair: the two sides of a token pair differ.
  if (spot.pair.base == spot.pair.quote)
    return std::unexpected(r->fail(serial::errors::custom(
        fmt::format("a market spot pair needs two different tokens, found position {} twice", spot.pair.base.value))));
  return DynField::make<CommonField>(spot.pair);
}
}  // namespace

std::expected<DynField, serial::Error> CommonField::read_body(serial::Reader& body) {
  return serial::read_external<DynField>(body, "CommonField", kCommonFieldVariants, &read_market_spot);
}

std::string CommonFieldParser::debug_text() const {
  std::string symbols;
  // The separator is empty only before the first symbol, so WETH and USDC give ["WETH", "USDC"].
  for (const core::TokenSymbol& symbol : whitelist.symbols())
    symbols += fmt::format("{}\"{}\"", symbols.empty() ? "" : ", ", symbol.as_str());
  return fmt::format("CommonFieldParser {{ whitelist: [{}] }}", symbols);
}

serial::Value CommonFieldParser::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<ParserBody>::write(ParserBody{whitelist}, w);
}

std::expected<DynField, FieldParseError> CommonFieldParser::parse(std::string_view field_name,
                                                                  const core::ComposedIdentifier& name) const {
  if (field_name != kMarketSpot) return std::unexpected(UnknownField{core::ArcStr(field_name)});
  // The callback does the whitelist lookup, so an unknown symbol fails the parse.
  auto pair = KVQ_TRY(
      read_one_option(name, "pair", [&](std::string_view text) { return whitelist.parse_token_id_pair(text); }));
  return DynField::make<CommonField>(pair);
}

// Nothing is appended to out until the field type and both positions have been checked, so a
// failed render leaves it as it was.
std::expected<void, RenderError> CommonFieldParser::render(std::string& out, const DynField& field) const {
  const auto* spot = field->as<CommonField>();
  if (!spot) return std::unexpected(RenderError{std::string(kParserSwitched)});
  auto pair = whitelist.pair_text(spot->pair());
  if (!pair) return std::unexpected(RenderError{pair.error().to_string()});
  const std::string_view components[] = {kMarketSpot};
  const RenderedOption options[] = {{"pair", *pair}};
  render_field_name(out, components, options);
  return {};
}

// The whitelist is stored with the parser, so positions in stored fields keep their meaning after
// reading.
std::expected<std::unique_ptr<FieldParser>, serial::Error> CommonFieldParser::read_body(serial::Reader& body) {
  auto parsed = KVQ_TRY(serial::RecordCodec<ParserBody>::read(body));
  return std::make_unique<CommonFieldParser>(std::move(parsed.whitelist));
}

}  // namespace kvq::fields

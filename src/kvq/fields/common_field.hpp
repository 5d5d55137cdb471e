#pragma once
// The common market field, common.market_spot:{pair="BASE/QUOTE"}: the spot price
// of a token pair. The field holds the pair's positions in its parser's
// whitelist, so its text follows the whitelist, which only ever grows.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/reader.hpp"

namespace kvq::fields {

// The one variant, MarketSpot.
class CommonField final : public FieldOf<CommonField> {
 public:
  explicit CommonField(TokenIdPair pair) : pair_(pair) {}

  const TokenIdPair& pair() const noexcept { return pair_; }

  std::string debug_text() const override;  // MarketSpot { pair: TokenIdPair { base: 0, quote: 1 } }
  serial::Value write_body(const serial::WriteContext& w) const override;
  void hash(core::SipHasher13& hasher) const override;  // base, then quote position
  std::string_view type_tag() const override { return "CommonField"; }

  static std::expected<DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const CommonField& a, const CommonField& b) { return a.pair_ == b.pair_; }

 private:
  TokenIdPair pair_;
};

// Knows "market_spot" with its one option `pair`, by name or at position 0; the
// pair's symbols must be in `whitelist`.
class CommonFieldParser final : public FieldParser {
 public:
  CommonFieldParser() = default;
  explicit CommonFieldParser(Whitelist list) : whitelist(std::move(list)) {}

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<CommonFieldParser>(*this); }
  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                 const core::ComposedIdentifier& name) const override;
  // A pair whose positions lie outside the whitelist (a hand-made document) is a
  // render error naming the position, never a read past the list.
  std::expected<void, RenderError> render(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "CommonFieldParser"; }

  static std::expected<std::unique_ptr<FieldParser>, serial::Error> read_body(serial::Reader& body);

  Whitelist whitelist;
};

}  // namespace kvq::fields

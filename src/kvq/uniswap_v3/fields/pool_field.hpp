#pragma once
// The pool's own metrics, named pool.<field>: the spot price, liquidity, volumes,
// holdings, fees, value locked and the current tick; and their parser, whose
// whitelist holds the pool's two tokens (token0 at position 0, token1 at 1).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/reader.hpp"

namespace kvq::uniswap_v3 {

// Whether a field variant takes the `token` option.
enum class TokenUse : std::uint8_t { None, Required, Optional };

class FieldUniswapV3 final : public fields::FieldOf<FieldUniswapV3> {
 public:
  // In the order of the variant numbers of the document form.
  enum class Kind : std::uint8_t {
    DexSpot,
    Liquidity,
    TotalVolumeNumeraire,
    TotalVolume,    // token required
    TotalHoldings,  // token required
    TotalFees,      // token optional: without one, both tokens in the numeraire
    TotalValueLocked,
    CurrentTick,
  };
  static constexpr std::size_t kKinds = 8;
  static constexpr TokenUse token_use(Kind kind) noexcept {
    if (kind == Kind::TotalVolume || kind == Kind::TotalHoldings) return TokenUse::Required;
    return kind == Kind::TotalFees ? TokenUse::Optional : TokenUse::None;
  }

  // A token must be given exactly when the kind requires one and may be given
  // when it is optional; anything else is a broken invariant and stops the run.
  explicit FieldUniswapV3(Kind kind, std::optional<fields::WhitelistIndex> token = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  // The token's position in the parser's whitelist.
  std::optional<fields::WhitelistIndex> token() const noexcept { return token_; }
  std::string_view field_name() const noexcept;  // "dex_spot", "total_volume" ...

  std::string debug_text() const override;  // TotalVolume { token: 0 }, TotalFees { token: None }
  serial::Value write_body(const serial::WriteContext& w) const override;
  // The variant number (8 bytes), then, for a kind that takes a token, its
  // presence (1 byte) and position (8 bytes).
  void hash(core::SipHasher13& hasher) const override;
  std::string_view type_tag() const override { return "FieldUniswapV3"; }

  static std::expected<fields::DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const FieldUniswapV3& a, const FieldUniswapV3& b) {
    return a.kind_ == b.kind_ && a.token_ == b.token_;
  }

 private:
  Kind kind_;
  std::optional<fields::WhitelistIndex> token_;
};

class UniswapV3Parser final : public fields::FieldParser {
 public:
  UniswapV3Parser() = default;
  explicit UniswapV3Parser(fields::Whitelist list) : whitelist(std::move(list)) {}

  std::unique_ptr<fields::FieldParser> clone() const override { return std::make_unique<UniswapV3Parser>(*this); }
  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  std::expected<fields::DynField, fields::FieldParseError> parse(std::string_view field_name,
                                                                 const core::ComposedIdentifier& name) const override;
  // A token position past the whitelist (only a document whose fields and
  // parsers disagree holds one) is an error, never a read outside the list.
  std::expected<void, fields::RenderError> render(std::string& out, const fields::DynField& field) const override;
  std::string_view type_tag() const override { return "UniswapV3Parser"; }

  static std::expected<std::unique_ptr<fields::FieldParser>, serial::Error> read_body(serial::Reader& body);

  fields::Whitelist whitelist;
};

}  // namespace kvq::uniswap_v3

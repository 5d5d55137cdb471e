#pragma once
// An agent's metrics in one pool, named agent.pool.<field>: liquidity, token
// amounts, value, fees, impermanent and permanent loss, loss versus rebalancing
// and the price bounds, over all the agent's positions in the pool or over the
// one a `position` label names; and their parser, whose whitelist holds the
// pool's two tokens (token0 at position 0, token1 at 1).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/core/arc_str.hpp"
#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"

namespace kvq::uniswap_v3 {

class FieldAgentUniswapV3 final : public fields::FieldOf<FieldAgentUniswapV3> {
 public:
  // In the order of the variant numbers of the document form.
  enum class Kind : std::uint8_t {
    ActiveLiquidity,
    Liquidity,    // position required
    TokenAmount,  // token required
    NetPosition,
    TotalFees,
    FeesNotCollected,  // token optional: without one, both tokens
    FeesCollected,     // token optional
    AbsImpermanentLoss,
    PercImpermanentLoss,
    StaticPtfValue,
    PermanentLoss,
    LossVersusRebalancing,
    TotalFeesRelativeToLvr,
    LowerBoundPrice,  // position required
    UpperBoundPrice,  // position required
  };
  static constexpr std::size_t kKinds = 15;
  static constexpr TokenUse token_use(Kind kind) noexcept {
    if (kind == Kind::TokenAmount) return TokenUse::Required;
    return kind == Kind::FeesNotCollected || kind == Kind::FeesCollected ? TokenUse::Optional : TokenUse::None;
  }
  // Otherwise the position is optional: without one, all the agent's positions.
  static constexpr bool position_required(Kind kind) noexcept {
    return kind == Kind::Liquidity || kind == Kind::LowerBoundPrice || kind == Kind::UpperBoundPrice;
  }

  // The members must fit the kind (a token exactly when required, at most when
  // optional; a position when required); anything else is a broken invariant
  // and stops the run.
  FieldAgentUniswapV3(Kind kind, std::optional<fields::WhitelistIndex> token, std::optional<core::ArcStr> position);

  Kind kind() const noexcept { return kind_; }
  // The token's position in the parser's whitelist.
  std::optional<fields::WhitelistIndex> token() const noexcept { return token_; }
  // The label of one of the agent's positions in the pool.
  const std::optional<core::ArcStr>& position() const noexcept { return position_; }
  std::string_view field_name() const noexcept;  // "active_liquidity", "token_amount" ...

  // TokenAmount { token: 0, position: Some("p1") }
  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  // The variant number (8 bytes); for a kind that takes a token its presence
  // (1 byte) and position (8 bytes); the position label's presence (1 byte),
  // length (8 bytes) and bytes.
  void hash(core::SipHasher13& hasher) const override;
  std::string_view type_tag() const override { return "FieldAgentUniswapV3"; }
  std::optional<std::string_view> labelled_position() const override {
    if (!position_) return std::nullopt;
    return position_->as_str();
  }

  static std::expected<fields::DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const FieldAgentUniswapV3& a, const FieldAgentUniswapV3& b) {
    return a.kind_ == b.kind_ && a.token_ == b.token_ && a.position_ == b.position_;
  }

 private:
  Kind kind_;
  std::optional<fields::WhitelistIndex> token_;
  std::optional<core::ArcStr> position_;
};

class AgentUniswapV3Parser final : public fields::FieldParser {
 public:
  AgentUniswapV3Parser() = default;
  explicit AgentUniswapV3Parser(fields::Whitelist list) : whitelist(std::move(list)) {}

  std::unique_ptr<fields::FieldParser> clone() const override { return std::make_unique<AgentUniswapV3Parser>(*this); }
  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  std::expected<fields::DynField, fields::FieldParseError> parse(std::string_view field_name,
                                                                 const core::ComposedIdentifier& name) const override;
  // A token position past the whitelist (only a document whose fields and
  // parsers disagree holds one) is an error, never a read outside the list.
  std::expected<void, fields::RenderError> render(std::string& out, const fields::DynField& field) const override;
  std::string_view type_tag() const override { return "AgentUniswapV3Parser"; }

  static std::expected<std::unique_ptr<fields::FieldParser>, serial::Error> read_body(serial::Reader& body);

  fields::Whitelist whitelist;
};

}  // namespace kvq::uniswap_v3

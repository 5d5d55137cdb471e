#pragma once
// The per-agent figures taken across all protocols, under the scope "all":
// wallet_holdings (of one token), net_position, total_holding, pnl and
// total_fees; and their parser, whose whitelist names the tokens that
// wallet_holdings may take.
#include <cstdint>
#include <expected>
#include <optional>

#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/reader.hpp"

namespace kvq::fields {

class AgentAnyProtocolField final : public FieldOf<AgentAnyProtocolField> {
 public:
  enum class Kind : std::uint8_t { WalletHoldings, NetPosition, TotalHolding, Pnl, TotalFees };

  static AgentAnyProtocolField wallet_holdings(WhitelistIndex token) {
    return AgentAnyProtocolField(Kind::WalletHoldings, token);
  }
  // One of the figures without a token.
  static AgentAnyProtocolField figure(Kind kind) { return AgentAnyProtocolField(kind, {}); }

  Kind kind() const noexcept { return kind_; }
  // The position of the token in the parser's whitelist; WalletHoldings only.
  std::optional<WhitelistIndex> token() const noexcept {
    return kind_ == Kind::WalletHoldings ? std::optional(token_) : std::nullopt;
  }
  std::string_view field_name() const noexcept;  // "wallet_holdings", "net_position" ...
  // Whether a run gives the figure values: pnl is a name the expression language
  // accepts that nothing computes (an agent's last total_holding less its first is it).
  bool has_values() const noexcept { return kind_ != Kind::Pnl; }

  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  void hash(core::SipHasher13& hasher) const override;  // the variant number (8 bytes), then the token's
  std::string_view type_tag() const override { return "AgentAnyProtocolField"; }

  static std::expected<DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const AgentAnyProtocolField& a, const AgentAnyProtocolField& b) {
    return a.kind_ == b.kind_ && a.token_ == b.token_;
  }

 private:
  AgentAnyProtocolField(Kind kind, WhitelistIndex token) : kind_(kind), token_(token) {}
  Kind kind_;
  WhitelistIndex token_;  // 0 unless WalletHoldings
};

class AgentAnyProtocolFieldParser final : public FieldParser {
 public:
  AgentAnyProtocolFieldParser() = default;
  explicit AgentAnyProtocolFieldParser(Whitelist list) : whitelist(std::move(list)) {}

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<AgentAnyProtocolFieldParser>(*this); }
  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                 const core::ComposedIdentifier& name) const override;
  // A token position past the whitelist (only a hand-made document holds one)
  // is an error, never a read outside the list.
  std::expected<void, RenderError> render(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "AgentAnyProtocolFieldParser"; }

  static std::expected<std::unique_ptr<FieldParser>, serial::Error> read_body(serial::Reader& body);

  // The tokens wallet_holdings may name; it only grows.
  Whitelist whitelist;
};

}  // namespace kvq::fields

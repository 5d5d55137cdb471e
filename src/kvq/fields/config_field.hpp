#pragma once
// A field of a protocol described by a metric-name document: the position of its
// definition in the parser that made it and one typed value per declared option.
// Token options hold positions in that parser's whitelist when it has one.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/fields/field.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::fields {

// One option's value. The alternatives are numbered as the variants are:
// Token 0, TokenId 1, TokenPair 2, TokenIdPair 3, Identifier 4,
// IdentifierOrAddress 5, Address 6, String 7, None 8 (an optional option not given).
struct ConfigFieldParameterValue {
  struct None {};
  using Variant = std::variant<core::TokenSymbol, WhitelistIndex, core::TokenSymbolPair, TokenIdPair, core::Identifier,
                               core::IdentifierOrAddr, core::EthAddress, core::ArcStr, None>;
  Variant value;

  bool is_none() const noexcept { return std::holds_alternative<None>(value); }
  // The text an option is rendered with; none for `None`, and for positions
  // when there is no whitelist. A position outside the whitelist is an error.
  std::expected<std::optional<std::string>, IndexOutOfRange> text(const Whitelist* whitelist) const;
  std::string debug_text() const;
  void hash(core::SipHasher13& hasher) const;
  friend bool operator==(const ConfigFieldParameterValue& a, const ConfigFieldParameterValue& b);
};

class ConfigField final : public FieldOf<ConfigField> {
 public:
  ConfigField(std::uint64_t index, std::vector<ConfigFieldParameterValue> options)
      : index_(index), options_(std::move(options)) {}

  std::uint64_t index() const noexcept { return index_; }
  const std::vector<ConfigFieldParameterValue>& options() const noexcept { return options_; }

  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  // The index and the number of values as 8 bytes little-endian, then per value
  // its variant number (8 bytes) and payload: texts closed by 0xff, positions as
  // 8 bytes, an address as its 20 bytes, an identifier-or-address by its kind
  // (8 bytes: 0 address, 1 identifier) first.
  void hash(core::SipHasher13& hasher) const override;
  std::string_view type_tag() const override { return "ConfigField"; }

  // Text values (tokens, pairs, strings) holding a double quote are refused: no
  // field name can carry one, so such a field could not be named again.
  static std::expected<DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const ConfigField& a, const ConfigField& b) {
    return a.index_ == b.index_ && a.options_ == b.options_;
  }

 private:
  std::uint64_t index_;
  std::vector<ConfigFieldParameterValue> options_;
};

}  // namespace kvq::fields

namespace kvq::serial {

template <>
struct Codec<fields::ConfigFieldParameterValue> {
  static std::expected<fields::ConfigFieldParameterValue, Error> read(Reader& r);
  static Value write(const fields::ConfigFieldParameterValue& x, const WriteContext& w);
};

}  // namespace kvq::serial

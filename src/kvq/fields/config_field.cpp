/*
 * Gives the option values of a config field their text, debug form, hash, equality and document
 * form, all built on one variant. The variant's index ties these together: it picks the name in
 * kParameterValueVariants, opens the hash, guards the comparison and chooses the payload type when
 * a value is read. ConfigField then puts its definition index around the list of per-value
 * results. Token positions become text only through a whitelist passed in by the caller, while the
 * other operations work on the bare numbers.
 */
#include "kvq/fields/config_field.hpp"

#include <array>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/field_options.hpp"
#include "kvq/fields/whitelist_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {

namespace {

using Value = ConfigFieldParameterValue;

// Entry i names variant alternative i, so this order, the variant's order and the switch in the
// codec's read must change together; otherwise a value is written under another type's name.
constexpr std::array<std::string_view, 9> kParameterValueVariants{
    "Token", "TokenId", "TokenPair", "TokenIdPair", "Identifier", "IdentifierOrAddress", "Address", "String", "None"};

// The closing 0xff keeps neighbouring texts apart, since that byte occurs in no UTF-8 text: "ab",
// "c" and "a", "bc" would otherwise feed the same bytes.
void hash_text(core::SipHasher13& h, std::string_view text) {
  h.write(text);
  h.write_u8(0xff);
}

std::string pair_text(const core::TokenSymbolPair& pair) { return pair.to_string(); }

// An error result is a position outside the whitelist, an empty optional means there is nothing to
// show; keeping them apart lets render fail on the one and skip the other.
struct TextOf {
  const Whitelist* whitelist;
  using Out = std::expected<std::optional<std::string>, IndexOutOfRange>;
  Out operator()(const core::TokenSymbol& x) const { return std::string(x.as_str()); }
  Out operator()(const WhitelistIndex& x) const {
    if (!whitelist) return std::nullopt;
    const auto* symbol = KVQ_TRY(whitelist->symbol_at(x));
    return std::string(symbol->as_str());
  }
  Out operator()(const core::TokenSymbolPair& x) const { return pair_text(x); }
  Out operator()(const TokenIdPair& x) const {
    if (!whitelist) return std::nullopt;
    return KVQ_TRY(whitelist->pair_text(x));
  }
  Out operator()(const core::Identifier& x) const { return std::string(x.as_str()); }
  Out operator()(const core::IdentifierOrAddr& x) const { return std::string(x.as_str()); }
  Out operator()(const core::EthAddress& x) const { return std::string(x.as_str()); }
  Out operator()(const core::ArcStr& x) const { return std::string(x.as_str()); }
  Out operator()(const Value::None&) const { return std::nullopt; }
};

struct HashOf {
  core::SipHasher13& h;
  void operator()(const core::TokenSymbol& x) const { hash_text(h, x.as_str()); }
  void operator()(const WhitelistIndex& x) const { x.hash(h); }
  void operator()(const core::TokenSymbolPair& x) const {
    hash_text(h, x.base().as_str());
    hash_text(h, x.quote().as_str());
  }
  void operator()(const TokenIdPair& x) const {
    x.base.hash(h);
    x.quote.hash(h);
  }
  void operator()(const core::Identifier& x) const { hash_text(h, x.as_str()); }
  // The leading kind number keeps the two alternatives apart. The address branch goes on through
  // the EthAddress overload, so it adds raw bytes and no closing 0xff.
  void operator()(const core::IdentifierOrAddr& x) const {
    if (const auto* address = x.address()) {
      h.write_u64(0);
      (*this)(*address);
    } else {
      h.write_u64(1);
      hash_text(h, x.as_str());
    }
  }
  void operator()(const core::EthAddress& x) const {
    const auto bytes = x.to_bytes().bytes();
    h.write(bytes.data(), bytes.size());
  }
  void operator()(const core::ArcStr& x) const { hash_text(h, x.as_str()); }
  void operator()(const Value::None&) const {}
};

struct DebugOf {
  std::string operator()(const core::TokenSymbol& x) const { return core::debug_quote(x.as_str()); }
  std::string operator()(const WhitelistIndex& x) const { return std::to_string(x.value); }
  std::string operator()(const core::TokenSymbolPair& x) const { return core::debug_quote(pair_text(x)); }
  std::string operator()(const TokenIdPair& x) const {
    return fmt::format("{{ base: {}, quote: {} }}", x.base.value, x.quote.value);
  }
  std::string operator()(const core::Identifier& x) const { return core::debug_quote(x.as_str()); }
  std::string operator()(const core::IdentifierOrAddr& x) const { return core::debug_quote(x.as_str()); }
  std::string operator()(const core::EthAddress& x) const { return core::debug_quote(x.as_str()); }
  std::string operator()(const core::ArcStr& x) const { return core::debug_quote(x.as_str()); }
  // Needed so that std::visit covers every alternative; debug_text returns before the visit for
  // None.
  std::string operator()(const Value::None&) const { return {}; }
};

// A non-template overload wins over the template below for the same arguments, so pairs are
// compared side by side and their order counts.
bool same_payload(const core::TokenSymbolPair& a, const core::TokenSymbolPair& b) {
  return a.base() == b.base() && a.quote() == b.quote();
}
template <class T>
bool same_payload(const T& a, const T& b) {
  return a == b;
}
// None declares no operator==, so the template could not serve it.
bool same_payload(const Value::None&, const Value::None&) { return true; }

}  // namespace

std::expected<std::optional<std::string>, IndexOutOfRange> ConfigFieldParameterValue::text(
    const Whitelist* whitelist) const {
  return std::visit(TextOf{whitelist}, value);
}

// A None gives its bare name, another value its name with the payload in parentheses: position 3
// gives TokenId(3).
std::string ConfigFieldParameterValue::debug_text() const {
  std::string name(kParameterValueVariants[value.index()]);
  if (is_none()) return name;
  return name + "(" + std::visit(DebugOf{}, value) + ")";
}

void ConfigFieldParameterValue::hash(core::SipHasher13& hasher) const {
  // Goes in before the payload so that the same text held as an Identifier and as a String does
  // not feed the same bytes.
  hasher.write_u64(value.index());
  std::visit(HashOf{hasher}, value);
}

bool operator==(const ConfigFieldParameterValue& a, const ConfigFieldParameterValue& b) {
  // Must come before the visit: std::get throws std::bad_variant_access when b holds another
  // alternative than a.
  if (a.value.index() != b.value.index()) return false;
  return std::visit([&](const auto& x) { return same_payload(x, std::get<std::decay_t<decltype(x)>>(b.value)); },
                    a.value);
}

std::string ConfigField::debug_text() const {
  std::string out = fmt::format("ConfigField {{ index: {}, options: [", index_);
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (i) out += ", ";
    out += options_[i].debug_text();
  }
  return out + "] }";
}

void ConfigField::hash(core::SipHasher13& hasher) const {
  hasher.write_u64(index_);
  // The count goes in before the values, so that the end of the list is fixed for whatever the
  // caller hashes next.
  hasher.write_u64(options_.size());
  for (const auto& option : options_) option.hash(hasher);
}

}  // namespace kvq::fields

namespace kvq::serial {

using fields::ConfigField;
using fields::ConfigFieldParameterValue;

namespace {

// The body as a record, so that both forms and their errors come from the kit.
struct ConfigFieldBody {
  std::uint64_t index = 0;
  std::vector<ConfigFieldParameterValue> options;
};

// A text that a field name cannot carry.
std::expected<void, Error> refuse_quote(Reader& r, std::string_view text) {
  if (auto why = fields::unrenderable_value(text)) return std::unexpected(r.fail(errors::custom(*why)));
  return {};
}

// Reads the payload as T and lets T alone select the alternative, which works because the variant
// holds each type once.
template <class T>
std::expected<ConfigFieldParameterValue, Error> wrap(VariantBody& b) {
  auto x = KVQ_TRY(b.newtype<T>());
  return ConfigFieldParameterValue{std::move(x)};
}

}  // namespace

template <>
struct Description<ConfigFieldBody> {
  static constexpr auto value = record<ConfigFieldBody>("ConfigField", field("index", &ConfigFieldBody::index),
                                                        field("options", &ConfigFieldBody::options));
};

std::expected<ConfigFieldParameterValue, Error> Codec<ConfigFieldParameterValue>::read(Reader& r) {
  auto value = KVQ_TRY(read_external<ConfigFieldParameterValue>(
      r, "ConfigFieldParameterValue", fields::kParameterValueVariants,
      [](VariantBody& b) -> std::expected<ConfigFieldParameterValue, Error> {
        // The case numbers follow kParameterValueVariants; 8, the None entry, falls to the default
        // and is read as a unit variant.
        switch (b.index()) {
          case 0: return wrap<core::TokenSymbol>(b);
          case 1: return wrap<fields::WhitelistIndex>(b);
          case 2: return wrap<core::TokenSymbolPair>(b);
          case 3: return wrap<fields::TokenIdPair>(b);
          case 4: return wrap<core::Identifier>(b);
          case 5: return wrap<core::IdentifierOrAddr>(b);
          case 6: return wrap<core::EthAddress>(b);
          case 7: return wrap<core::ArcStr>(b);
          default: KVQ_TRY(b.unit()); return ConfigFieldParameterValue{ConfigFieldParameterValue::None{}};
        }
      }));
  // Only tokens, pairs and free texts can hold a double quote.
  if (const auto* token = std::get_if<core::TokenSymbol>(&value.value)) KVQ_TRY(refuse_quote(r, token->as_str()));
  if (const auto* pair = std::get_if<core::TokenSymbolPair>(&value.value)) KVQ_TRY(refuse_quote(r, pair->to_string()));
  if (const auto* text = std::get_if<core::ArcStr>(&value.value)) KVQ_TRY(refuse_quote(r, text->as_str()));
  return value;
}

Value Codec<ConfigFieldParameterValue>::write(const ConfigFieldParameterValue& x, const WriteContext& w) {
  const std::string_view name = fields::kParameterValueVariants[x.value.index()];
  if (x.is_none()) return unit_variant(name);
  return external(name, std::visit(
                            [&](const auto& v) -> Value {
                              using T = std::decay_t<decltype(v)>;
                              // None has already returned above, but std::visit instantiates the
                              // lambda for each alternative, so this branch keeps Codec<T> to the
                              // real payload types.
                              if constexpr (std::is_same_v<T, ConfigFieldParameterValue::None>)
                                return Value::null();
                              else
                                return Codec<T>::write(v, w);
                            },
                            x.value));
}

}  // namespace kvq::serial

namespace kvq::fields {

serial::Value ConfigField::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<serial::ConfigFieldBody>::write({index_, options_}, w);
}

std::expected<DynField, serial::Error> ConfigField::read_body(serial::Reader& body) {
  auto read = KVQ_TRY(serial::RecordCodec<serial::ConfigFieldBody>::read(body));
  // No parser is at hand here, so the index is taken as read; ConfigFieldParser::render compares
  // it with its definitions before using it.
  return DynField::make<ConfigField>(read.index, std::move(read.options));
}

}  // namespace kvq::fields

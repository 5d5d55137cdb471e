/*
 * Converts a typed market call to and from its JSON form and looks up its kind by selector or
 * name. The kind's number indexes three parallel tables: names, selectors and members. The member
 * table drives both directions: to_json_value writes the members listed for the kind, and
 * from_content reads and requires the same ones, each going to the field its slot names.
 * from_json_value accepts an object or an array, settles the kind from the tag first and then
 * hands the data to from_content. Failures are returned as message text.
 */
#include "kvq/market_data/queries/compound_v2_market_calls/market_call.hpp"

#include <fmt/format.h>

#include <limits>
#include <span>

#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/rows/u256_text.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/serial/read_context.hpp"

namespace kvq::market_data {

// The position is the enum value, so a new kind must take the same place here, in the enum and in
// the other tables. These names are also listed in the unknown-variant message.
const std::array<std::string_view, kMarketCallKinds> kMarketCallNames = {"MintCerc20",
                                                                         "RedeemCerc20",
                                                                         "RedeemUnderlyingCerc20",
                                                                         "BorrowCerc20",
                                                                         "RepayBorrowCerc20",
                                                                         "RepayBorrowBehalfCerc20",
                                                                         "LiquidateBorrowCerc20",
                                                                         "MintCeth",
                                                                         "LiquidateBorrowCeth",
                                                                         "RepayBorrowBehalfCeth"};

const std::array<std::string_view, kMarketCallKinds> kMarketCallSelectors = {
    "a0712d68", "db006a75", "852a12e3", "c5ebeaec", "0e752702",
    "2608f818", "f5e3c462", "1249c58b", "aae40a2a", "e5974619"};

namespace {

// Says which field of CompoundV2MarketCall a JSON member fills. Five different amount names share
// the one amount field.
enum class Slot : std::uint8_t { Borrower, Collateral, Amount };

struct Member {
  std::string_view name;
  Slot slot;
};

constexpr Member kBorrower{"borrower", Slot::Borrower};
constexpr Member kCollateral{"cTokenCollateral", Slot::Collateral};
constexpr Member kRepayAmount{"repayAmount", Slot::Amount};

// Each variant's members in declaration order (which is also ascending key order).
struct VariantMembers {
  // Sized for the largest variant; count keeps the unused entries out of view(), so that loops
  // over a kind's members do not visit blank ones.
  std::array<Member, 3> members;
  std::size_t count;
  std::span<const Member> view() const { return {members.data(), count}; }
};

// Rows follow the enum order. A row left out at the end would still compile and give its kind no
// members, so its arguments would be neither written nor read. The last three rows, the Ceth
// kinds, have no amount.
constexpr std::array<VariantMembers, kMarketCallKinds> kMembers = {{
    {{Member{"mintAmount", Slot::Amount}}, 1},
    {{Member{"redeemTokens", Slot::Amount}}, 1},
    {{Member{"redeemAmount", Slot::Amount}}, 1},
    {{Member{"borrowAmount", Slot::Amount}}, 1},
    {{kRepayAmount}, 1},
    {{kBorrower, kRepayAmount}, 2},
    {{kBorrower, kCollateral, kRepayAmount}, 3},
    {{}, 0},
    {{kBorrower, kCollateral}, 2},
    {{kBorrower}, 1},
}};

constexpr std::string_view kEnumName = "adjacently tagged enum CompoundV2MarketCall";
constexpr std::string_view kAmountExpected = "a 32 byte hex string";

// A market call is read from a database's row or a cache file, never from the answer
// of a request that carried credentials.
const serial::Secrets& kMarketCallCredentials = serial::Secrets::none();

std::string invalid_type(const serial::Value& found, std::string_view expected) {
  return serial::errors::invalid_type(serial::describe(found, kMarketCallCredentials), expected).message();
}

std::string unknown_variant(std::string_view tag) {
  return serial::errors::unknown_variant(tag, kMarketCallNames.data(), kMarketCallNames.size()).message();
}

std::expected<MarketCallKind, std::string> tag_from_text(std::string_view text) {
  if (auto kind = market_call_kind_from_name(text)) return *kind;
  return std::unexpected(unknown_variant(text));
}

// The object form's tag: a variant name, or {variant: null}.
std::expected<MarketCallKind, std::string> object_form_tag(const serial::Value& tag) {
  // Both "MintCeth" and {"MintCeth": null} name the same kind; {"MintCeth": 1} is refused because
  // the tag's value must be null.
  if (tag.is_text()) return tag_from_text(tag.as_text());
  if (!tag.is_map()) return std::unexpected(invalid_type(tag, "string or map"));
  if (tag.member_count() != 1)
    return std::unexpected(serial::errors::invalid_value("map", "map with a single key").message());
  auto kind = tag_from_text(tag.key(0).as_text());
  if (!kind) return kind;
  if (!tag.member(0).is_null()) return std::unexpected(invalid_type(tag.member(0), "unit"));
  return kind;
}

// Takes text that parse_u256_radix_text accepts, or an unsigned integer of at most 64 bits, so a
// plain 5 gives an amount of 5. Larger amounts have to come as text.
std::expected<wideint::U256, std::string> read_amount(const serial::Value& v) {
  if (v.is_text()) {
    if (auto amount = parse_u256_radix_text(v.as_text())) return *amount;
    return std::unexpected(
        serial::errors::invalid_value("string " + serial::quoted_for_message(v.as_text(), kMarketCallCredentials),
                                      kAmountExpected)
            .message());
  }
  if (v.kind() == serial::Kind::UInt) {
    // Integers beyond 64 bits are floating point in the JSON value this call is read from.
    if (v.as_uint() > std::numeric_limits<std::uint64_t>::max())
      return std::unexpected(invalid_type(serial::Value::floating(v.to_double()), kAmountExpected));
    return wideint::U256(static_cast<std::uint64_t>(v.as_uint()));
  }
  return std::unexpected(invalid_type(v, kAmountExpected));
}

std::string character_literal(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F && c != '\'' && c != '\\') return fmt::format("'{}'", c);
  return fmt::format("'\\u{{{:x}}}'", byte);
}

// Accepts 40 hexadecimal digits with or without "0x", or an array of 20 integers from 0 to 255.
// Letter case is left to hex_value, and no checksum is compared.
std::expected<core::EthAddr, std::string> read_address(const serial::Value& v) {
  core::EthAddr::Bytes bytes{};
  if (v.is_text()) {
    std::string_view text = v.as_text();
    // Tested before the length so that 41 digits are reported as odd, not as a wrong length. The
    // prefix has two characters and does not change the parity.
    if (text.size() % 2 != 0) return std::unexpected("odd number of digits");
    if (text.starts_with("0x")) text.remove_prefix(2);
    if (text.size() != 40) return std::unexpected("invalid string length");
    for (std::size_t i = 0; i < 40; ++i) {
      const int digit = hex_value(text[i]);
      if (digit < 0)
        return std::unexpected(fmt::format("invalid character {} at position {}", character_literal(text[i]), i));
      // Two digits make one byte, high half first: for "a0" the byte is 0x0a after the first digit
      // and 0xa0 after the second.
      bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | digit);
    }
    return core::EthAddr(bytes);
  }
  if (v.is_array()) {
    const auto items = v.items();
    if (items.size() != 20)
      return std::unexpected(serial::errors::invalid_length(items.size(), "exactly 20 bytes").message());
    for (std::size_t i = 0; i < 20; ++i) {
      const serial::Value& b = items[i];
      if (!b.is_integer()) return std::unexpected(invalid_type(b, "u8"));
      // A non-integer is a wrong type, but an integer out of range, such as 256, is a wrong value,
      // so the two give different messages.
      if (b.kind() != serial::Kind::UInt || b.as_uint() > 255)
        return std::unexpected(
            serial::errors::invalid_value(serial::describe(b, kMarketCallCredentials), "u8").message());
      bytes[i] = static_cast<std::uint8_t>(b.as_uint());
    }
    return core::EthAddr(bytes);
  }
  return std::unexpected(
      invalid_type(v, "20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes"));
}

serial::Value amount_value(const wideint::U256& amount) { return serial::Value::text("0x" + wideint::to_hex(amount)); }

}  // namespace

// The comparison is exact: "1249c58b" gives MintCeth, while the same digits after "0x" or in upper
// case give nothing.
std::optional<MarketCallKind> market_call_kind_from_selector(std::string_view selector) {
  for (std::size_t i = 0; i < kMarketCallKinds; ++i)
    if (kMarketCallSelectors[i] == selector) return static_cast<MarketCallKind>(i);
  return std::nullopt;
}

std::optional<MarketCallKind> market_call_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kMarketCallKinds; ++i)
    if (kMarketCallNames[i] == name) return static_cast<MarketCallKind>(i);
  return std::nullopt;
}

// Members the kind does not have are left out even if their fields were set. MintCeth has none,
// yet still gets an empty "data" object, which from_content needs to read it back.
serial::Value CompoundV2MarketCall::to_json_value() const {
  serial::Value data = serial::Value::object();
  for (const Member& m : kMembers[static_cast<std::size_t>(kind)].view()) {
    switch (m.slot) {
      case Slot::Borrower: data.insert(m.name, serial::Value::text(borrower.to_string())); break;
      case Slot::Collateral: data.insert(m.name, serial::Value::text(c_token_collateral.to_string())); break;
      case Slot::Amount: data.insert(m.name, amount_value(amount)); break;
    }
  }
  serial::Value out = serial::Value::object();
  out.insert("name", serial::Value::text(name()));
  out.insert("data", std::move(data));
  return out;
}

// The content must be an object even for a kind without members, so null is refused for MintCeth
// where {} is accepted. Keys that match no member of the kind are passed over without an error.
std::expected<CompoundV2MarketCall, std::string> CompoundV2MarketCall::from_content(MarketCallKind kind,
                                                                                    const serial::Value& content) {
  if (!content.is_map())
    return std::unexpected(invalid_type(content, fmt::format("struct variant CompoundV2MarketCall::{}",
                                                             kMarketCallNames[static_cast<std::size_t>(kind)])));
  CompoundV2MarketCall call;
  call.kind = kind;
  const auto members = kMembers[static_cast<std::size_t>(kind)].view();
  // Indexed by position in the kind's member list, which has at most three entries; a variant with
  // a fourth would need this array and VariantMembers enlarged.
  std::array<bool, 3> seen{};
  for (std::size_t i = 0; i < content.member_count(); ++i) {
    const std::string_view key = content.key(i).as_text();
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (members[m].name != key) continue;
      const serial::Value& v = content.member(i);
      switch (members[m].slot) {
        case Slot::Borrower: {
          auto a = read_address(v);
          if (!a) return std::unexpected(std::move(a.error()));
          call.borrower = *a;
          break;
        }
        case Slot::Collateral: {
          auto a = read_address(v);
          if (!a) return std::unexpected(std::move(a.error()));
          call.c_token_collateral = *a;
          break;
        }
        case Slot::Amount: {
          auto x = read_amount(v);
          if (!x) return std::unexpected(std::move(x.error()));
          call.amount = *x;
          break;
        }
      }
      seen[m] = true;
    }
  }
  // Runs after all keys are read, so their order does not matter, and the first missing member in
  // table order is the one reported.
  for (std::size_t m = 0; m < members.size(); ++m)
    if (!seen[m]) return std::unexpected(serial::errors::missing_field(members[m].name).message());
  return call;
}

// Besides the object form it reads [name, data], where the tag must be text; the {variant: null}
// tag works only in the object form.
std::expected<CompoundV2MarketCall, std::string> CompoundV2MarketCall::from_json_value(const serial::Value& value) {
  if (value.is_map()) {
    const serial::Value* tag = nullptr;
    const serial::Value* content = nullptr;
    // Only pointers are kept in this pass, because "data" may come before "name" and cannot be
    // read until the kind is known.
    for (std::size_t i = 0; i < value.member_count(); ++i) {
      const std::string_view key = value.key(i).as_text();
      if (key == "name") tag = &value.member(i);
      if (key == "data") content = &value.member(i);
    }
    if (tag == nullptr) return std::unexpected(serial::errors::missing_field("name").message());
    auto kind = object_form_tag(*tag);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // Checked after the tag, so an object with an unknown name and no data is reported for its
    // name.
    if (content == nullptr) return std::unexpected(serial::errors::missing_field("data").message());
    return from_content(*kind, *content);
  }
  if (value.is_array()) {
    const auto items = value.items();
    if (items.size() < 2) return std::unexpected(serial::errors::invalid_length(items.size(), kEnumName).message());
    if (!items[0].is_text()) return std::unexpected(invalid_type(items[0], "variant identifier"));
    auto kind = tag_from_text(items[0].as_text());
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto call = from_content(*kind, items[1]);
    // Surplus elements are refused only once the call itself has been read, so an error in the
    // data takes precedence over the length error.
    if (call && items.size() > 2)
      return std::unexpected(serial::errors::invalid_length(items.size(), "fewer elements in array").message());
    return call;
  }
  return std::unexpected(invalid_type(value, kEnumName));
}

}  // namespace kvq::market_data

#include "kvq/decimal/serialized_decimal.hpp"

#include <array>

#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/serial/enums.hpp"

namespace kvq::decimal {

std::string to_string(const UnscaledDecimal& amount) { return amount.inner.to_string() + "(unscaled)"; }

std::string debug_string(const UnscaledDecimal& amount) {
  return "TypedDecimal { inner: " + amount.inner.debug_string() + ", _marker: PhantomData<Unscaled> }";
}

double scaled_float(const Decimal& amount, DecimalUnit unit, std::uint8_t decimals) {
  return unit == DecimalUnit::Scaled ? amount.to_f64() : amount.to_f64_scaled(decimals);
}

}  // namespace kvq::decimal

namespace kvq::serial {

using decimal::DecimalUnit;
using decimal::SerializedDecimal;

namespace {

constexpr std::array<std::string_view, 2> kVariants{"Scaled", "Unscaled"};
constexpr std::string_view kEnumName = "SerializedDecimal";
constexpr std::string_view kTagKey = "type";

std::string_view variant_expectation(DecimalUnit unit) {
  return unit == DecimalUnit::Scaled ? "struct variant SerializedDecimal::Scaled with 1 element"
                                     : "struct variant SerializedDecimal::Unscaled with 1 element";
}

// The tag names its variant by text only: an integer is not taken as a variant
// index, so a damaged tag cannot pick a unit convention by position.
std::expected<void, Error> require_text_tag(const Value* tag, const ReadContext& cx) {
  if (tag == nullptr || tag->is_text()) return {};
  return std::unexpected(cx.invalid_type(*tag, "variant identifier"));
}

// The first member under the tag key; a second one is the tagged reader's to refuse.
const Value* tag_member(const Value& map) {
  for (std::size_t i = 0; i < map.member_count(); ++i)
    if (map.key(i).is_text() && map.key(i).as_text() == kTagKey) return &map.member(i);
  return nullptr;
}

// The variant's record {value}: "value" required once, other keys skipped.
std::expected<decimal::Decimal, Error> read_body(const Value& body, ReadContext& cx) {
  const Value* value = nullptr;
  for (std::size_t i = 0; i < body.member_count(); ++i) {
    if (!body.key(i).is_text() || body.key(i).as_text() != "value") continue;
    if (value != nullptr) return std::unexpected(cx.at(errors::duplicate_field("value"), body.key(i)));
    value = &body.member(i);
  }
  if (value == nullptr) return std::unexpected(cx.at_end(errors::missing_field("value"), body));
  return Codec<decimal::Decimal>::read(*value, cx);
}

}  // namespace

std::expected<SerializedDecimal, Error> Codec<SerializedDecimal>::read(const Value& v, ReadContext& cx) {
  if (v.is_map()) {
    if (auto tag = require_text_tag(tag_member(v), cx); !tag) return std::unexpected(std::move(tag.error()));
    auto choice = read_internal(v, cx, kEnumName, kTagKey, kVariants);
    if (!choice) return std::unexpected(std::move(choice.error()));
    auto value = read_body(choice->body, cx);
    if (!value) return std::unexpected(std::move(value.error()));
    return SerializedDecimal{static_cast<DecimalUnit>(choice->index), *value};
  }
  if (v.is_array()) {
    const auto items = v.items();
    if (items.empty()) return std::unexpected(cx.at_end(errors::invalid_length(0, "internally tagged enum SerializedDecimal"), v));
    if (auto tag = require_text_tag(&items[0], cx); !tag) return std::unexpected(std::move(tag.error()));
    auto index = read_variant_identifier(items[0], cx, kVariants);
    if (!index) return std::unexpected(std::move(index.error()));
    const auto unit = static_cast<DecimalUnit>(*index);
    if (items.size() != 2)
      return std::unexpected(cx.at_end(errors::invalid_length(items.size() - 1, variant_expectation(unit)), v));
    auto value = Codec<decimal::Decimal>::read(items[1], cx);
    if (!value) return std::unexpected(std::move(value.error()));
    return SerializedDecimal{unit, *value};
  }
  return std::unexpected(cx.invalid_type(v, "internally tagged enum SerializedDecimal"));
}

Value Codec<SerializedDecimal>::write(const SerializedDecimal& x, const WriteContext& w) {
  const std::string_view name = kVariants[static_cast<std::size_t>(x.unit)];
  if (w.form == RecordForm::FieldArray)
    return Value::array({Value::text(std::string(name)), Value::text(x.value.to_string())});
  Value out = Value::map();
  out.insert(std::string(kTagKey), Value::text(std::string(name)));
  out.insert("value", Value::text(x.value.to_string()));
  return out;
}

std::expected<decimal::UnscaledDecimal, Error> Codec<decimal::UnscaledDecimal>::read(const Value& v, ReadContext& cx) {
  auto serialized = Codec<SerializedDecimal>::read(v, cx);
  if (!serialized) return std::unexpected(std::move(serialized.error()));
  if (serialized->unit != DecimalUnit::Unscaled)
    return std::unexpected(cx.at_end(errors::custom("expected Unscaled, found Scaled"), v));
  return decimal::UnscaledDecimal{serialized->value};
}

Value Codec<decimal::UnscaledDecimal>::write(const decimal::UnscaledDecimal& x, const WriteContext& w) {
  return Codec<SerializedDecimal>::write(SerializedDecimal{DecimalUnit::Unscaled, x.inner}, w);
}

}  // namespace kvq::serial

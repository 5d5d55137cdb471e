#include "kvq/decimal/serialized_decimal.hpp"

#include <array>
#include <optional>
#include <string>

#include "kvq/base/try.hpp"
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
constexpr std::string_view kExpected = "internally tagged enum SerializedDecimal";
constexpr std::string_view kTagKey = "type";

std::string_view variant_expectation(DecimalUnit unit) {
  return unit == DecimalUnit::Scaled ? "struct variant SerializedDecimal::Scaled with 1 element"
                                     : "struct variant SerializedDecimal::Unscaled with 1 element";
}

// The tag names its variant by text only: an integer is not taken as a variant
// index, so a damaged tag cannot pick a unit convention by position.
std::expected<DecimalUnit, Error> read_tag(Reader& r) {
  auto tag = KVQ_TRY(r.text_scalar());
  if (!tag->is_text()) return std::unexpected(r.invalid_type(*tag, "variant identifier"));
  return static_cast<DecimalUnit>(KVQ_TRY(read_variant_identifier(*tag, r.cx(), kVariants)));
}

// The text of the map key the reader stands at; nothing for other keys, which
// are passed over.
std::expected<std::optional<std::string>, Error> key_text(Reader& r) {
  auto kind = KVQ_TRY(r.peek());
  if (kind == Next::Seq || kind == Next::Map) {
    KVQ_TRY(r.skip());
    return std::nullopt;
  }
  auto key = KVQ_TRY(r.text_scalar());
  if (!key->is_text()) return std::nullopt;
  return std::string(key->as_text());
}

// {"type": tag, "value": text}, in any order, other keys skipped. As in any
// internally tagged form, the variant's body ("value") is held back until the
// whole map is read, so its errors carry the message alone.
std::expected<SerializedDecimal, Error> read_map_form(Reader& r) {
  KVQ_TRY(r.open());
  std::optional<DecimalUnit> unit;
  std::optional<Value> value;
  bool value_doubled = false;
  for (;;) {
    auto more = KVQ_TRY(r.next());
    if (!more) break;
    auto key = KVQ_TRY(key_text(r));
    const bool is_tag = key == kTagKey;
    if (is_tag && unit) return std::unexpected(r.fail(errors::duplicate_field(kTagKey)));
    KVQ_TRY(r.map_value());
    Step step;
    if (is_tag) {
      auto u = read_tag(r);
      if (u)
        unit = *u;
      else
        step = std::unexpected(std::move(u.error()));
    } else if (key == "value" && !value) {
      auto v = r.value();
      if (v)
        value = std::move(*v);
      else
        step = std::unexpected(std::move(v.error()));
    } else {
      value_doubled = value_doubled || key == "value";
      step = r.skip();
    }
    if (!step) return std::unexpected(std::move(step.error()));
  }
  if (!unit) return std::unexpected(r.fail(errors::missing_field(kTagKey)));
  KVQ_TRY(r.close());
  if (value_doubled) return std::unexpected(errors::duplicate_field("value"));
  if (!value) return std::unexpected(errors::missing_field("value"));
  return SerializedDecimal{*unit, KVQ_TRY(from_value<decimal::Decimal>(*value))};
}

// [tag, text]: the tag, then the variant's one element.
std::expected<SerializedDecimal, Error> read_array_form(Reader& r) {
  KVQ_TRY(r.open());
  if (!KVQ_TRY(r.next())) return std::unexpected(r.fail(errors::invalid_length(0, kExpected)));
  auto unit = KVQ_TRY(read_tag(r));
  std::optional<decimal::Decimal> amount;
  std::size_t count = 0;  // elements after the tag, all counted for the length error
  while (KVQ_TRY(r.next())) {
    KVQ_TRY(count++ == 0 ? read_into(r, amount) : r.skip());
  }
  if (!amount || count != 1) return std::unexpected(r.fail(errors::invalid_length(count, variant_expectation(unit))));
  KVQ_TRY(r.close());
  return SerializedDecimal{unit, *amount};
}

}  // namespace

std::expected<SerializedDecimal, Error> Codec<SerializedDecimal>::read(Reader& r) {
  auto kind = KVQ_TRY(r.peek());
  if (kind == Next::Map) return read_map_form(r);
  if (kind == Next::Seq) return read_array_form(r);
  return std::unexpected(r.wrong_type(kExpected));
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

std::expected<decimal::UnscaledDecimal, Error> Codec<decimal::UnscaledDecimal>::read(Reader& r) {
  auto serialized = KVQ_TRY(Codec<SerializedDecimal>::read(r));
  if (serialized.unit != DecimalUnit::Unscaled)
    return std::unexpected(r.fail(errors::custom("expected Unscaled, found Scaled")));
  return decimal::UnscaledDecimal{serialized.value};
}

Value Codec<decimal::UnscaledDecimal>::write(const decimal::UnscaledDecimal& x, const WriteContext& w) {
  return Codec<SerializedDecimal>::write(SerializedDecimal{DecimalUnit::Unscaled, x.inner}, w);
}

}  // namespace kvq::serial

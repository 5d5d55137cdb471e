/*
 * Turns a decoded JSON value into one typed pool call or the first error met. The object and array
 * readers both settle the variant first and then pass the argument value to read_arguments, as
 * from_name_and_data does for a name held apart. Each variant's reader shares one walk over the
 * members, which reports fields by index, and one presence check made after the walk. That index
 * links the key table, the name list, the seen flags and the switch of each reader, so their
 * orders must agree.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call.hpp"

#include <array>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call_keys.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call_values.hpp"
#include "kvq/serial/read_context.hpp"

namespace kvq::market_data {
namespace {

using serial::Value;
namespace errors = serial::errors;

constexpr std::string_view kCallEnum = "adjacently tagged enum UniswapV3PoolCall";
// Indexed by the numeric value of PoolCallVariant, so the order here must follow that enum.
constexpr std::array<std::string_view, 4> kVariantExpected = {
    "struct variant UniswapV3PoolCall::Mint", "struct variant UniswapV3PoolCall::Burn",
    "struct variant UniswapV3PoolCall::Swap", "struct variant UniswapV3PoolCall::Collect"};

serial::Error call_type_error(const Value& v, std::string_view expected) {
  return serial::ReadContext(false).invalid_type(v, expected);
}

// One argument object's fields as they are met: a field seen twice is refused, an
// unknown key skipped; `read` stores a field's value.
template <std::size_t N, class Read>
std::expected<std::array<bool, N>, serial::Error> read_call_fields(const Value& object, PoolCallVariant variant,
                                                                   KeyTable table,
                                                                   const std::array<std::string_view, N>& names,
                                                                   Read read) {
  if (!object.is_map())
    return std::unexpected(call_type_error(object, kVariantExpected[static_cast<std::size_t>(variant)]));
  // Flags start false, and the caller uses them after the walk to find absent fields.
  std::array<bool, N> seen{};
  for (std::size_t i = 0; i < object.member_count(); ++i) {
    // The result indexes seen and names without a bounds check, so apart from Ignore the key table
    // must yield values below N.
    const ArgumentField field = KVQ_TRY(argument_field(object.key(i), table, N));
    if (field == ArgumentField::Ignore) continue;
    const auto index = static_cast<std::size_t>(field);
    // Refused before the second value is read, even if it equals the first.
    if (seen[index]) return std::unexpected(errors::duplicate_field(names[index]));
    seen[index] = true;
    // A bad value ends the walk at once, so it is reported ahead of any missing field.
    KVQ_TRY(read(index, object.member(i)));
  }
  return seen;
}

// The first absent required field (every field but the recipient at 0), in field order.
template <std::size_t N>
std::expected<void, serial::Error> require_call_fields(const std::array<bool, N>& seen,
                                                       const std::array<std::string_view, N>& names) {
  // Starts at 1 because index 0 is the recipient, which may be absent. For a mint where only
  // "amount" was seen, the flags are {false, true, false, false} and the error names "tickLower",
  // although "tickUpper" is missing too.
  for (std::size_t i = 1; i < N; ++i)
    if (!seen[i]) return std::unexpected(errors::missing_field(names[i]));
  return {};
}

// Lets readers with different value types share one error path; the target is left untouched on
// failure.
template <class Target, class Value_, class Error>
std::expected<void, serial::Error> store_call_field(Target& target, std::expected<Value_, Error> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  target = std::move(*value);
  return {};
}

// Serves both Mint and Burn, which inherit the same argument fields; variant only selects the
// wording of the error for a non-object.
template <class Call>
std::expected<Call, serial::Error> read_position(const Value& object, PoolCallVariant variant) {
  // Index order: entry i names the field that position_call_key reports as i and that case i below
  // stores.
  static constexpr std::array<std::string_view, 4> kNames = {"recipient", "amount", "tickLower", "tickUpper"};
  Call call;
  const auto seen = KVQ_TRY(read_call_fields(object, variant, position_call_key, kNames,
                                             [&](std::size_t i, const Value& v) -> std::expected<void, serial::Error> {
                                               switch (i) {
                                                 case 0:
                                                   return store_call_field(call.recipient, deserialize_recipient(v));
                                                 case 1: return store_call_field(call.amount, deserialize_u128(v));
                                                 case 2: return store_call_field(call.tick_lower, deserialize_i24(v));
                                                 // Index 3, the last one possible with four names.
                                                 default: return store_call_field(call.tick_upper, deserialize_i24(v));
                                               }
                                             }));
  KVQ_TRY(require_call_fields(seen, kNames));
  return call;
}

// Same scheme as read_position, but the amount goes through the signed 256-bit reader and the
// price limit through the unsigned one, without a cap.
std::expected<UniswapV3PoolCall::Swap, serial::Error> read_swap(const Value& object) {
  static constexpr std::array<std::string_view, 4> kNames = {"recipient", "amountSpecified", "zeroForOne",
                                                             "sqrtPriceLimitX96"};
  UniswapV3PoolCall::Swap call;
  const auto seen = KVQ_TRY(
      read_call_fields(object, PoolCallVariant::Swap, swap_key, kNames,
                       [&](std::size_t i, const Value& v) -> std::expected<void, serial::Error> {
                         switch (i) {
                           case 0: return store_call_field(call.recipient, deserialize_recipient(v));
                           case 1: return store_call_field(call.amount_specified, deserialize_i256_from_json_value(v));
                           case 2: return store_call_field(call.zero_for_one, deserialize_zero_for_one(v));
                           default: return store_call_field(call.sqrt_price_limit_x96, deserialize_u256(v));
                         }
                       }));
  KVQ_TRY(require_call_fields(seen, kNames));
  return call;
}

// 2^128 - 1 for anything wider.
std::expected<wideint::u128, serial::Error> capped_amount(const Value& v) {
  // A value that cannot be read at all is still an error; only width is forgiven. So 5 stays 5 and
  // 2^128 - 1 stays as it is, while 2^128 no longer fits and becomes ~0, the 128-bit value with
  // every bit set, which is 2^128 - 1.
  auto wide = deserialize_u256(v);
  if (!wide) return std::unexpected(std::move(wide.error()));
  return wide->fits_u128() ? wide->low128() : ~wideint::u128{0};
}

std::expected<UniswapV3PoolCall::Collect, serial::Error> read_collect(const Value& object) {
  // Five names make N equal to 5, so indexes 0 to 4 are valid and the recipient must stay first to
  // remain optional.
  static constexpr std::array<std::string_view, 5> kNames = {"recipient", "amount0Requested", "amount1Requested",
                                                             "tickLower", "tickUpper"};
  UniswapV3PoolCall::Collect call;
  const auto seen = KVQ_TRY(read_call_fields(object, PoolCallVariant::Collect, collect_key, kNames,
                                             [&](std::size_t i, const Value& v) -> std::expected<void, serial::Error> {
                                               switch (i) {
                                                 case 0:
                                                   return store_call_field(call.recipient, deserialize_recipient(v));
                                                 case 1:
                                                   return store_call_field(call.amount0_requested, capped_amount(v));
                                                 case 2:
                                                   return store_call_field(call.amount1_requested, capped_amount(v));
                                                 case 3: return store_call_field(call.tick_lower, deserialize_i24(v));
                                                 default: return store_call_field(call.tick_upper, deserialize_i24(v));
                                               }
                                             }));
  KVQ_TRY(require_call_fields(seen, kNames));
  return call;
}

// Collect leaves the switch and is read after it, which gives the function a return on every path.
std::expected<UniswapV3PoolCall, serial::Error> read_arguments(PoolCallVariant variant, const Value& data) {
  switch (variant) {
    case PoolCallVariant::Mint:
      return UniswapV3PoolCall{KVQ_TRY(read_position<UniswapV3PoolCall::Mint>(data, variant))};
    case PoolCallVariant::Burn:
      return UniswapV3PoolCall{KVQ_TRY(read_position<UniswapV3PoolCall::Burn>(data, variant))};
    case PoolCallVariant::Swap: return UniswapV3PoolCall{KVQ_TRY(read_swap(data))};
    case PoolCallVariant::Collect: break;
  }
  return UniswapV3PoolCall{KVQ_TRY(read_collect(data))};
}

// The name member: a variant name, or a map holding one such name mapped to null.
std::expected<PoolCallVariant, serial::Error> read_call_name(const Value& v) {
  if (v.is_text()) return pool_call_variant(v.as_text());
  if (!v.is_map()) return std::unexpected(call_type_error(v, "string or map"));
  // An empty map is refused here too, so key(0) and member(0) below exist.
  if (v.member_count() != 1)
    return std::unexpected(serial::ReadContext(false).invalid_value(v, "map with a single key"));
  if (!v.key(0).is_text()) return std::unexpected(call_type_error(v.key(0), "variant identifier"));
  const PoolCallVariant variant = KVQ_TRY(pool_call_variant(v.key(0).as_text()));
  // {"Mint": null} is accepted and {"Mint": {}} refused. The name is resolved first, so an unknown
  // name is reported before a non-null value.
  if (!v.member(0).is_null()) return std::unexpected(call_type_error(v.member(0), "unit variant"));
  return variant;
}

std::expected<UniswapV3PoolCall, serial::Error> read_call_object(const Value& object) {
  std::optional<PoolCallVariant> variant;
  // Points into object rather than copying, so object must outlive the loop.
  const Value* data = nullptr;
  std::optional<UniswapV3PoolCall> call;
  for (std::size_t i = 0; i < object.member_count(); ++i) {
    const Value& key = object.key(i);
    // A key that is not text becomes an empty view, matches neither name and is skipped like an
    // unknown key.
    const std::string_view name = key.is_text() ? key.as_text() : std::string_view();
    if (name == "name") {
      if (variant) return std::unexpected(errors::duplicate_field("name"));
      variant = KVQ_TRY(read_call_name(object.member(i)));
      // Data came first and was only held, since its fields cannot be interpreted without the
      // variant; it is read now.
      if (data != nullptr) call = KVQ_TRY(read_arguments(*variant, *data));
    } else if (name == "data") {
      if (data != nullptr) return std::unexpected(errors::duplicate_field("data"));
      data = &object.member(i);
      // Without a name yet, nothing is read here and the branch above does it later. Either way
      // the arguments are read once, as soon as both members are known, so their errors precede a
      // duplicate further on.
      if (variant) call = KVQ_TRY(read_arguments(*variant, *data));
    }
  }
  // An object with neither member reports "name".
  if (!variant) return std::unexpected(errors::missing_field("name"));
  if (data == nullptr) return std::unexpected(errors::missing_field("data"));
  // Never empty here: with both members seen, whichever came second has filled call or returned an
  // error.
  return *std::move(call);
}

std::expected<UniswapV3PoolCall, serial::Error> read_call_array(const Value& array) {
  const auto items = array.items();
  // Guards items[0] and items[1]: [] and ["mint"] both stop here.
  if (items.size() < 2) return std::unexpected(errors::invalid_length(items.size(), kCallEnum));
  // Stricter than the object form, which also takes the name as a single-key map.
  if (!items[0].is_text()) return std::unexpected(call_type_error(items[0], "variant identifier"));
  const PoolCallVariant variant = KVQ_TRY(pool_call_variant(items[0].as_text()));
  auto call = KVQ_TRY(read_arguments(variant, items[1]));
  // Checked last, so in a three-element array a bad name or argument is reported before the excess
  // length.
  if (items.size() > 2) return std::unexpected(errors::invalid_length(items.size(), "fewer elements in array"));
  return call;
}

}  // namespace

// The value is held by this function for the whole read, which keeps the pointer used by the
// object reader valid.
std::expected<UniswapV3PoolCall, serial::Error> UniswapV3PoolCall::from_json_value(Value value) {
  if (value.is_map()) return read_call_object(value);
  if (value.is_array()) return read_call_array(value);
  return std::unexpected(call_type_error(value, kCallEnum));
}

std::expected<UniswapV3PoolCall, serial::Error> UniswapV3PoolCall::from_name_and_data(std::string_view name,
                                                                                      const Value& data) {
  // The name is resolved before data is examined, so an unknown name is the error even if data is
  // malformed too.
  return read_arguments(KVQ_TRY(pool_call_variant(name)), data);
}

}  // namespace kvq::market_data

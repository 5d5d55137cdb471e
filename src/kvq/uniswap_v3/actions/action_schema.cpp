// The JSON schemas of the two action families, and of the payload a pool reads
// (either family, raw first).
#include <algorithm>
#include <array>
#include <string>

#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/schema.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"

namespace kvq::serial {
namespace {

using namespace uniswap_v3;

constexpr std::string_view kFromDescription =
    "override address of sender, useful with agents. if the wallet does not exist it has infinite liquidity";
constexpr std::string_view kTokenIdDescription =
    "the label of the position, used to query the position in uniswap_v3_agent_metrics";

Value text(std::string_view s) { return Value::text(s); }

// Sorts its own copy of the names, so the written list does not depend on the order callers use:
// {"zero_for_one", "amount_specified"} comes out with "amount_specified" first.
Value required_list(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  Value out = Value::array();
  for (const auto& n : names) out.push(Value::text(n));
  return out;
}

// {"type": "object", "properties": ..., "required": [...]} (no "required" when empty).
Value object_schema(Value properties, std::vector<std::string> required) {
  Value out = Value::object();
  out.insert("type", text("object"));
  out.insert("properties", std::move(properties));
  if (!required.empty()) out.insert("required", required_list(std::move(required)));
  return out;
}

// The description goes on the optional wrapper, outside the address schema, so it belongs to this
// argument and not to the address type. None of the required lists below names "from", in keeping
// with its being optional.
Value from_schema(SchemaGenerator& g) {
  return with_description(SchemaGenerator::optional(Codec<sim::ConfigEthAddr>::schema(g)), kFromDescription);
}
Value token_id_schema(SchemaGenerator& g) {
  return with_description(SchemaGenerator::optional(Codec<core::ArcStr>::schema(g)), kTokenIdDescription);
}

// Builds the object for one alternative from its key description, the same one the reader and
// writer walk, so a key added there shows up here too. The default-constructed Alt only supplies
// member types; its values are not used. Each key is also listed as required: PrefixTick yields
// "tick_lower" and "tick_upper", both required.
template <class Alt>
Value alternative_schema(SchemaGenerator& g) {
  Value properties = Value::object();
  std::vector<std::string> required;
  uniswap_v3::detail::for_each_field(Alt{}, [&](std::string_view key, const auto& value) {
    // The member arrives as a const reference; decay strips that, so the Codec of the plain member
    // type is picked.
    properties.insert(key, Codec<std::decay_t<decltype(value)>>::schema(g));
    required.emplace_back(key);
  });
  return object_schema(std::move(properties), std::move(required));
}

// {"anyOf": [one object per alternative]}.
template <class Form>
Value form_schema(SchemaGenerator& g) {
  Value alternatives = Value::array();
  // Expands over the variant's indices with a comma fold, which runs left to right, so the schemas
  // stand in the order in which Form declares its alternatives.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (alternatives.push(alternative_schema<std::variant_alternative_t<I, Form>>(g)), ...);
  }(std::make_index_sequence<std::variant_size_v<Form>>());
  Value out = Value::object();
  out.insert("anyOf", std::move(alternatives));
  return out;
}

// {"type": "object", "properties": {"name": {"enum": [name]}, "args": ...}, "required": ["args", "name"]}.
Value variant_schema(std::string_view name, Value args) {
  Value name_schema = Value::object();
  name_schema.insert("type", text("string"));
  name_schema.insert("enum", Value::array({text(name)}));
  Value properties = Value::object();
  properties.insert("name", std::move(name_schema));
  properties.insert("args", std::move(args));
  return object_schema(std::move(properties), {"args", "name"});
}

// {"oneOf": [variants]}, the variants moved in.
template <class... Variants>
Value one_of(Variants... variants) {
  Value list = Value::array();
  (list.push(std::move(variants)), ...);
  Value out = Value::object();
  out.insert("oneOf", std::move(list));
  return out;
}

// Carries a key with its schema by value so that properties_of can move the schema out. The key is
// only a view and must outlive the call; the callers here pass literals.
struct Property {
  std::string_view key;
  Value schema;
};

// {"key": schema, ...}, the schemas moved in.
template <class... Properties>
Value properties_of(Properties... properties) {
  Value out = Value::object();
  (out.insert(properties.key, std::move(properties.schema)), ...);
  return out;
}

// Describes the four raw variants. Arguments that are flattened in the written form, such as the
// tick pair, are built as separate objects and merged into the object that holds the variant's own
// properties, so they appear beside "from" and "amount" and not under a key of their own.
Value raw_schema(SchemaGenerator& g) {
  // A lambda, not a stored value, because args moves its parts away: mint, burn and collect each
  // need a fresh tick object.
  auto tick = [&] { return alternative_schema<PrefixTick>(g); };
  // The arguments: their own properties, then the flattened parts merged in.
  auto args = [](Value properties, std::vector<std::string> required, auto... parts) {
    // The variant's own object has to exist before the parts are merged into it, one after another
    // in argument order. With no parts, as for swap, the fold expands to nothing.
    Value out = object_schema(std::move(properties), std::move(required));
    (merge_flattened_schema(out, std::move(parts)), ...);
    return out;
  };
  auto u128_schema = [&] { return Codec<sim::SimUint128>::schema(g); };
  Value requested = object_schema(
      properties_of(Property{"amount_0_requested", u128_schema()}, Property{"amount_1_requested", u128_schema()}),
      {"amount_0_requested", "amount_1_requested"});
  Value mint = args(properties_of(Property{"from", from_schema(g)}, Property{"amount", u128_schema()},
                                  Property{"token_id", token_id_schema(g)}),
                    {"amount"}, tick());
  Value burn =
      args(properties_of(Property{"from", from_schema(g)}, Property{"amount", u128_schema()}), {"amount"}, tick());
  // The price limit is optional and so stays out of the required list; the amount uses the signed
  // 256-bit codec, unlike the unsigned amounts of mint and burn.
  Value swap = args(
      properties_of(Property{"from", from_schema(g)}, Property{"zero_for_one", boolean_schema()},
                    Property{"amount_specified", Codec<sim::SimInt256>::schema(g)},
                    Property{"sqrt_price_limit_x96", SchemaGenerator::optional(Codec<sim::SimUint160>::schema(g))}),
      {"amount_specified", "zero_for_one"});
  // Collect requires nothing of its own; its required keys come with the two merged parts. This is
  // the last use of requested, so it can be moved.
  Value collect = args(properties_of(Property{"from", from_schema(g)}), {}, tick(), std::move(requested));
  return one_of(variant_schema("raw_mint", std::move(mint)), variant_schema("raw_burn", std::move(burn)),
                variant_schema("raw_swap", std::move(swap)), variant_schema("raw_collect", std::move(collect)));
}

// Describes the four user variants. Where the raw form has one fixed tick pair, a user action
// chooses between alternatives, so the groups merged here are "anyOf" forms, one for the range and
// one for the amount. Swap has no range and takes a limit instead.
Value user_schema(SchemaGenerator& g) {
  // Only mint asks for "token_id". The required list is empty, so object_schema leaves "required"
  // out and any required keys come from the merged groups.
  auto args = [&](bool with_token) {
    Value properties = Value::object();
    properties.insert("from", from_schema(g));
    if (with_token) properties.insert("token_id", token_id_schema(g));
    return object_schema(std::move(properties), {});
  };
  Value mint = args(true);
  merge_flattened_schema(mint, form_schema<UserTickRange>(g));
  merge_flattened_schema(mint, form_schema<MintAmount>(g));
  Value burn = args(false);
  merge_flattened_schema(burn, form_schema<UserTickRange>(g));
  merge_flattened_schema(burn, form_schema<BurnAmount>(g));
  Value swap = args(false);
  // Both limit keys are listed as plain properties with no required list, so a swap may leave the
  // limit out. Going through form_schema would make each alternative demand its key.
  Value limit = Value::object();
  limit.insert("price_limit", Codec<sim::Amount>::schema(g));
  limit.insert("sqrt_price_limit_x96", Codec<sim::SimUint160>::schema(g));
  merge_flattened_schema(swap, object_schema(std::move(limit), {}));
  merge_flattened_schema(swap, form_schema<SwapAmount>(g));
  Value collect = args(false);
  merge_flattened_schema(collect, form_schema<UserTickRange>(g));
  merge_flattened_schema(collect, form_schema<CollectAmount>(g));
  return one_of(variant_schema("mint", std::move(mint)), variant_schema("burn", std::move(burn)),
                variant_schema("swap", std::move(swap)), variant_schema("collect", std::move(collect)));
}

}  // namespace

// Passes raw_schema as a function, not as a finished value, which leaves it to the generator when
// to build the body. The name must stay distinct from that of the user family, as both are
// registered with one generator in user_or_raw_schema.
Value Codec<RawUniswapV3Action>::schema(SchemaGenerator& g) {
  return g.definition_reference("RawUniswapV3Action", "RawUniswapV3Action", raw_schema);
}

Value Codec<PyUniswapV3Action>::schema(SchemaGenerator& g) {
  return g.definition_reference("PyUniswapV3Action", "PyUniswapV3Action", user_schema);
}

}  // namespace kvq::serial

namespace kvq::uniswap_v3 {

serial::Value user_or_raw_schema() {
  const std::string title = serial::generic_schema_name("UserOrRaw", {"RawUniswapV3Action", "PyUniswapV3Action"});
  return serial::SchemaGenerator::root(title, title, [](serial::SchemaGenerator& g) {
    serial::Value out = serial::Value::object();
    // The raw family stands first, matching the order in which reading tries them. The variant
    // names do not overlap ("raw_mint" against "mint"), so the tag alone tells the families apart.
    out.insert("anyOf", serial::Value::array({serial::Codec<RawUniswapV3Action>::schema(g),
                                              serial::Codec<PyUniswapV3Action>::schema(g)}));
    return out;
  });
}

}  // namespace kvq::uniswap_v3

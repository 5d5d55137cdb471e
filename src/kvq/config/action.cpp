/*
 * Turns the map of an action into an `Action` and back. Members are read one at a time into
 * `ActionSlots`, in whatever order the document has them, and the required ones are looked for
 * only after the last member, when a gap can be told from a late key. Keys outside the four listed
 * ones gather in the payload, and writing lays them back beside the listed ones in one flat map.
 */
#include "kvq/config/action.hpp"

#include <string>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/config/detail/map_key.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::config::CustomVariable> {
  using T = kvq::config::CustomVariable;
  static constexpr auto value = record<T>("CustomVariable", field("name", &T::name), field("value", &T::value));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::CustomVariable)

namespace kvq::serial {
namespace {

using config::Action;

// Whether every map inside `v` is keyed by text, as a JSON object must be.
bool json_keys_only(const Value& v) {
  // A list has no keys of its own but may hold maps, so [{1: "a"}] fails through its first item.
  if (v.is_array()) {
    for (const Value& item : v.items())
      if (!json_keys_only(item)) return false;
  } else if (v.is_map()) {
    for (std::size_t i = 0; i < v.member_count(); ++i)
      if (!v.key(i).is_text() || !json_keys_only(v.member(i))) return false;
  }
  // Scalars, and empty lists and maps, hold no offending key.
  return true;
}

// What the two required members are, whether written wrong or left out.
constexpr Expectation kActionName{"the action's name", TextShape::Name};
constexpr Expectation kProtocolId{"the id of a protocol", TextShape::NameOrAddress};

// The listed members as they are read, before the required ones are checked.
struct ActionSlots {
  // The flags mark a member as seen apart from its value, because an empty `custom_variables` list
  // alone cannot tell a written one from a missing one.
  bool has_action_name = false;
  std::optional<core::Identifier> action_name;
  bool has_condition = false;
  std::optional<std::optional<core::ArcStr>> condition;  // null: no condition
  bool has_protocol_id = false;
  std::optional<core::IdentifierOrAddr> protocol_id;
  bool has_custom_variables = false;
  std::vector<config::CustomVariable> custom_variables;
  Value payload = Value::object();
};

// A listed member seen a second time fails, else it is read into `slot`; either error
// leaves with the member's step on its path.
template <class T>
Step read_once(Reader& r, std::string_view key, bool& seen, T& slot, Expectation expected = {}) {
  if (seen) return std::unexpected(r.fail(errors::duplicate_field(key)).within_field(key));
  seen = true;
  if (auto read = read_into(r, slot); !read)
    return std::unexpected(std::move(read.error()).within_field(key, expected).advanced(1));
  return {};
}

Step read_member(Reader& r, ActionSlots& s) {
  auto key = config::detail::read_map_key(r);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!key->is_text()) return std::unexpected(r.invalid_type(*key, "a string"));
  const std::string_view name = key->as_text();
  KVQ_TRY(r.map_value());
  if (name == "action_name") return read_once(r, name, s.has_action_name, s.action_name, kActionName);
  if (name == "condition") return read_once(r, name, s.has_condition, s.condition);
  if (name == "protocol_id") return read_once(r, name, s.has_protocol_id, s.protocol_id, kProtocolId);
  if (name == "custom_variables") return read_once(r, name, s.has_custom_variables, s.custom_variables);
  // Any other key is payload, a misspelled one included: with "acton_name" the value lands here
  // and the read fails later on the missing "action_name".
  auto value = Codec<Value>::read(r);
  if (!value) return std::unexpected(std::move(value.error()));
  // The key itself was found to be text above; this covers the maps nested in its value.
  if (!json_keys_only(*value)) return std::unexpected(r.fail(Error("key must be a string")));
  s.payload.insert(name, std::move(*value));
  return {};
}

}  // namespace

std::expected<Action, Error> Codec<Action>::read(Reader& r) {
  ActionSlots s;
  KVQ_TRY(read_members(r, "struct Action", [&](Reader& mr) { return read_member(mr, s); }));
  auto missing = [&](std::string_view field, Expectation expected) {
    return r.fail(errors::missing_field(field)).within_field(field, expected);
  };
  // With both missing, only the first is reported.
  if (!s.action_name) return std::unexpected(missing("action_name", kActionName));
  if (!s.protocol_id) return std::unexpected(missing("protocol_id", kProtocolId));
  // The outer optional is empty when the key is missing, the inner one when it is null; both end
  // as no condition.
  return Action{*std::move(s.action_name), s.condition.value_or(std::nullopt), *std::move(s.protocol_id),
                std::move(s.custom_variables), std::move(s.payload)};
}

Value Codec<Action>::write(const Action& x, const WriteContext& w) {
  Value out = Value::map();
  out.insert("action_name", Codec<core::Identifier>::write(x.action_name, w));
  out.insert("condition", Codec<std::optional<core::ArcStr>>::write(x.condition, w));
  out.insert("protocol_id", Codec<core::IdentifierOrAddr>::write(x.protocol_id, w));
  out.insert("custom_variables", Codec<std::vector<config::CustomVariable>>::write(x.custom_variables, w));
  // For an action that was read, no payload key can clash with the four above, since `read_member`
  // sends those names to their slots.
  for (std::size_t i = 0; i < x.payload.member_count(); ++i) out.insert(x.payload.key(i), x.payload.member(i));
  return out;
}

}  // namespace kvq::serial

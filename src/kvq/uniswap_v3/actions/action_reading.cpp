/*
 * Splits a {name, args} envelope into a variant index and an argument body, and resolves map keys
 * against a list of names. read_named_args decodes the tag itself and passes its index to the
 * caller's read_args, which must not run before the tag is known. Arguments that follow the tag
 * are therefore read straight from the stream, while arguments that precede it are kept as a Value
 * and replayed. match_key and named_args keep no state.
 */
#include "kvq/uniswap_v3/actions/detail/action_reading.hpp"

#include <string>

#include "kvq/base/try.hpp"
#include "kvq/serial/enums.hpp"

namespace kvq::uniswap_v3::detail {

using serial::Error;
using serial::Kind;
using serial::Reader;
using serial::Step;
using serial::Value;

KeyMatch match_key(const Value& key, std::span<const std::string_view> names, bool by_index) {
  switch (key.kind()) {
    case Kind::Text:
    case Kind::Bytes:
      for (std::size_t i = 0; i < names.size(); ++i)
        if (key.as_text() == names[i]) return {i, false};
      return {};
    case Kind::UInt:
      // The range test precedes the cast, so a huge key cannot shrink into a valid index. With two
      // names, key 1 gives index 1, and key 2 is merely unknown, not invalid.
      if (by_index && key.as_uint() < names.size()) return {static_cast<std::size_t>(key.as_uint()), false};
      return {};
    default: return {std::nullopt, true};
  }
}

Value named_args(std::string_view name, Value args) {
  Value out = Value::map();
  out.insert("name", Value::text(name));
  out.insert("args", std::move(args));
  return out;
}

Step read_named_args(Reader& r, std::string_view enum_name, std::span<const std::string_view> names,
                     FunctionRef<Step(Reader&, std::size_t)> read_args) {
  const std::string expected = "adjacently tagged enum " + std::string(enum_name);
  auto read_tag = [&](Reader& tr) -> std::expected<std::size_t, Error> {
    auto v = KVQ_TRY(tr.scalar());
    return serial::read_variant_identifier(*v, tr.cx(), names);
  };
  if (KVQ_TRY(r.peek()) == serial::Next::Seq) {
    // Overwritten by element 0; element 1 relies on that having happened first.
    std::size_t variant = 0;
    return serial::read_fixed(r, expected, expected, 2, [&](Reader& er, std::size_t i) -> Step {
      if (i == 1) return read_args(er, variant);
      variant = KVQ_TRY(read_tag(er));
      return {};
    });
  }
  std::optional<std::size_t> variant;
  std::optional<Value> held_args;
  bool args_done = false;
  KVQ_TRY(serial::read_members(r, expected, [&](Reader& mr) -> Step {
    auto key = mr.value();  // whole: a MessagePack key may be a container
    if (!key) return std::unexpected(std::move(key.error()));
    const bool is_name = key->is_text() && key->as_text() == "name";
    const bool is_args = key->is_text() && key->as_text() == "args";
    KVQ_TRY(mr.map_value());
    if (is_name) {
      if (variant) return std::unexpected(mr.fail(serial::errors::duplicate_field("name")));
      variant = KVQ_TRY(read_tag(mr));
      if (held_args) {
        serial::ValueReader vr(*held_args);
        KVQ_TRY(read_args(vr, *variant));
        // Once the held value is released, args_done alone makes a second "args" a duplicate.
        held_args.reset();
        args_done = true;
      }
      return {};
    }
    if (is_args) {
      if (args_done || held_args) return std::unexpected(mr.fail(serial::errors::duplicate_field("args")));
      if (variant) {
        KVQ_TRY(read_args(mr, *variant));
        args_done = true;
      } else {
        auto v = mr.value();
        if (!v) return std::unexpected(std::move(v.error()));
        held_args = std::move(*v);
      }
      return {};
    }
    return mr.skip();
  }));
  // Checked first, so arguments still held for want of a tag are reported as a missing "name".
  if (!variant) return std::unexpected(r.fail(serial::errors::missing_field("name")));
  if (!args_done) return std::unexpected(r.fail(serial::errors::missing_field("args")));
  return {};
}

}  // namespace kvq::uniswap_v3::detail

// The map and positional forms of a record, shared by every described record.
#include <fmt/format.h>

#include <vector>

#include "kvq/serial/record.hpp"
#include "kvq/serial/sequence_end.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {
namespace {

constexpr std::size_t no_field = static_cast<std::size_t>(-1);

// Which field a map key selects: a name (text or bytes, compared byte for byte)
// or a position number; other keys are not field identifiers.
std::expected<std::size_t, Error> field_of(const Value& key, const ReadContext& cx, const RecordShape& shape) {
  switch (key.kind()) {
    case Kind::Text:
    case Kind::Bytes:
      for (std::size_t i = 0; i < shape.count; ++i)
        if (!shape.flattened[i] && shape.names[i] == key.as_text()) return i;
      return no_field;
    case Kind::UInt:
      if (key.as_uint() < shape.count && !shape.flattened[static_cast<std::size_t>(key.as_uint())])
        return static_cast<std::size_t>(key.as_uint());
      return no_field;
    default: return std::unexpected(cx.invalid_type(key, "field identifier"));
  }
}

std::size_t positional_count(const RecordShape& shape) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < shape.count; ++i) n += shape.flattened[i] ? 0 : 1;
  return n;
}

std::vector<std::string_view> field_names(const RecordShape& shape) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < shape.count; ++i)
    if (!shape.flattened[i]) names.push_back(shape.names[i]);
  return names;
}

std::expected<void, Error> read_map_form(const Value& v, ReadContext& cx, const RecordShape& shape, void* self,
                                         FieldFn field) {
  std::size_t flat = no_field;
  for (std::size_t i = 0; i < shape.count; ++i)
    if (shape.flattened[i]) flat = i;
  Value rest = Value::map();
  std::vector<bool> seen(shape.count, false);
  for (std::size_t m = 0; m < v.member_count(); ++m) {
    const Value& key = v.key(m);
    auto index = field_of(key, cx, shape);
    if (!index) return std::unexpected(std::move(index.error()));
    if (*index == no_field) {
      if (flat != no_field) {
        rest.insert(key, v.member(m));
      } else if (shape.flags & DenyUnknown) {
        auto names = field_names(shape);
        std::string shown = key.is_text() ? std::string(key.as_text()) : describe(key);
        return std::unexpected(cx.at(errors::unknown_field(shown, names.data(), names.size()), key));
      }
      continue;
    }
    if (seen[*index]) return std::unexpected(cx.at(errors::duplicate_field(shape.names[*index]), key));
    seen[*index] = true;
    if (auto r = field(self, *index, v.member(m), cx); !r) return r;
  }
  for (std::size_t i = 0; i < shape.count; ++i)
    if (!seen[i] && !shape.flattened[i] && shape.presence[i] == Presence::Required)
      return std::unexpected(cx.at_end(errors::missing_field(shape.names[i]), v));
  if (flat != no_field) {
    rest.start = v.start;
    rest.end = v.end;
    rest.origin = v.origin;
    if (auto r = field(self, flat, rest, cx); !r) return r;
  }
  return {};
}

std::expected<void, Error> read_array_form(const Value& v, ReadContext& cx, const RecordShape& shape, void* self,
                                           FieldFn field) {
  auto items = v.items();
  const std::size_t wanted = positional_count(shape);
  std::size_t next = 0;
  for (std::size_t i = 0; i < shape.count; ++i) {
    if (shape.flattened[i]) continue;
    if (next == items.size()) {
      if (shape.presence[i] == Presence::Default) continue;
      return std::unexpected(cx.at_end(errors::invalid_length(next, record_expectation(shape)), v));
    }
    if (auto r = field(self, i, items[next++], cx); !r) return r;
  }
  if (items.size() > wanted) return std::unexpected(extra_elements(v, cx, wanted));
  return {};
}

}  // namespace

std::string record_expectation(const RecordShape& shape) {
  const std::size_t n = positional_count(shape);
  return fmt::format("{} {} with {} element{}", (shape.flags & TupleStruct) ? "tuple struct" : "struct", shape.name, n,
                     n == 1 ? "" : "s");
}

std::expected<void, Error> read_record(const Value& v, ReadContext& cx, const RecordShape& shape, void* self,
                                       FieldFn field) {
  if (v.is_map()) return read_map_form(v, cx, shape, self, field);
  bool has_flat = false;
  for (std::size_t i = 0; i < shape.count; ++i) has_flat |= shape.flattened[i];
  if (!(shape.flags & MapOnly) && !has_flat) {
    Value scratch;
    if (v.is_array() || (v.kind() == Kind::Bytes && v.origin == Format::MsgPack)) {
      auto seq = sequence_of(v, cx, scratch);
      if (!seq) return std::unexpected(std::move(seq.error()));
      return read_array_form(**seq, cx, shape, self, field);
    }
  }
  return std::unexpected(cx.invalid_type(v, fmt::format("{} {}", (shape.flags & TupleStruct) ? "tuple struct" : "struct", shape.name)));
}

void merge_flattened(Value& record_map, Value flattened) {
  if (!flattened.is_map()) return;
  for (std::size_t i = 0; i < flattened.member_count(); ++i)
    record_map.insert(flattened.key(i), std::move(flattened.member(i)));
}

}  // namespace kvq::serial

// The map and positional forms of a record, shared by every described record.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/serial/detail/leftovers.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {
namespace {

constexpr std::size_t no_field = static_cast<std::size_t>(-1);

std::size_t positional_count(const RecordShape& shape) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < shape.count; ++i) n += shape.flattened[i] ? 0 : 1;
  return n;
}

// A MessagePack integer written in a signed form (int 8 to int 64), whatever its value.
bool signed_msgpack_integer(const Value& v) {
  return v.origin == Format::MsgPack && v.marker >= 0xd0 && v.marker <= 0xd3;
}

// Which field a map key selects: a name (text or bytes, compared byte for byte)
// or a position number in an unsigned form; other keys, a MessagePack integer in
// a signed form among them, are not field identifiers. A record that refuses
// unknown fields refuses a position past its fields as a value.
std::expected<std::size_t, Error> field_of(const Value& key, const Reader& r, const RecordShape& shape) {
  switch (key.kind()) {
    case Kind::Text:
    case Kind::Bytes:
      for (std::size_t i = 0; i < shape.count; ++i)
        if (!shape.flattened[i] && shape.names[i] == key.as_text()) return i;
      return no_field;
    case Kind::UInt: {
      if (signed_msgpack_integer(key)) return std::unexpected(r.invalid_type(key, "field identifier"));
      if (key.as_uint() < shape.count && !shape.flattened[static_cast<std::size_t>(key.as_uint())])
        return static_cast<std::size_t>(key.as_uint());
      const std::size_t fields = positional_count(shape);
      if ((shape.flags & DenyUnknown) && fields == shape.count)
        return std::unexpected(r.invalid_value(key, fmt::format("field index 0 <= i < {}", fields)));
      return no_field;
    }
    default: return std::unexpected(r.invalid_type(key, "field identifier"));
  }
}

std::vector<std::string_view> field_names(const RecordShape& shape) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < shape.count; ++i)
    if (!shape.flattened[i]) names.push_back(shape.names[i]);
  return names;
}

// The key as an unknown-field error names it (text lossily when not UTF-8).
std::string shown_key(const Value& key) {
  // Such a key is no text: its wording quotes nothing to mask.
  if (key.kind() != Kind::Text && key.kind() != Kind::Bytes) return describe(key, Secrets::none());
  return utf8_lossy(key.as_text());
}

// Which fields a record has read so far; no allocation for up to 64 fields,
// since records are read by the million.
class SeenFields {
 public:
  explicit SeenFields(std::size_t count) {
    if (count > 64) more_.assign(count, false);
  }
  bool test(std::size_t i) const { return more_.empty() ? ((bits_ >> i) & 1) != 0 : more_[i]; }
  void set(std::size_t i) {
    if (more_.empty())
      bits_ |= std::uint64_t{1} << i;
    else
      more_[i] = true;
  }

 private:
  std::uint64_t bits_ = 0;
  std::vector<bool> more_;
};

// An error about field `i` as it leaves the record: the field's step on its path, and
// the `recognized` fields the record had found counted as the read's progress.
Error about_field(Error e, const RecordShape& shape, std::size_t i, std::size_t recognized) {
  return std::move(e).within_field(shape.names[i], shape.expectations[i]).advanced(recognized);
}

Step read_map_form(Reader& r, const RecordShape& shape, void* self, FieldFn field) {
  std::size_t flat = no_field;
  for (std::size_t i = 0; i < shape.count; ++i)
    if (shape.flattened[i]) flat = i;
  Value rest = Value::map();
  rest.origin = r.format();
  SeenFields seen(shape.count);
  std::size_t recognized = 0;
  KVQ_TRY(r.open());
  for (;;) {
    auto more = KVQ_TRY(r.next());
    if (!more) break;
    auto key = KVQ_TRY(r.text_scalar());
    auto index = KVQ_TRY(field_of(*key, r, shape));
    if (index == no_field) {
      if (flat != no_field) {
        KVQ_TRY(detail::hold_member(r, *key, rest));
        continue;
      }
      if (shape.flags & DenyUnknown) {
        auto names = field_names(shape);
        const std::string shown = shown_key(*key);
        return std::unexpected(
            r.fail(errors::unknown_field(shown, names.data(), names.size())).within_field(shown).advanced(recognized));
      }
      KVQ_TRY(r.map_value());
      KVQ_TRY(r.skip());
      continue;
    }
    if (seen.test(index))
      return std::unexpected(
          about_field(r.fail(errors::duplicate_field(shape.names[index])), shape, index, recognized));
    seen.set(index);
    ++recognized;
    KVQ_TRY(r.map_value());
    if (auto read = field(self, index, r); !read)
      return std::unexpected(about_field(std::move(read.error()), shape, index, recognized));
  }
  for (std::size_t i = 0; i < shape.count; ++i)
    if (!seen.test(i) && !shape.flattened[i] && shape.presence[i] == Presence::Required)
      return std::unexpected(about_field(r.fail(errors::missing_field(shape.names[i])), shape, i, recognized));
  KVQ_TRY(r.close());
  if (flat != no_field) {
    // The members the record does not know, held back for the flattened member: their
    // paths are the record's own.
    ValueReader held(rest, r.leftovers(), r.cx().secrets());
    if (auto read = field(self, flat, held); !read)
      return std::unexpected(std::move(read.error()).advanced(recognized));
  }
  return {};
}

Step read_array_form(Reader& r, const RecordShape& shape, void* self, FieldFn field) {
  KVQ_TRY(r.open());
  std::size_t read = 0;
  for (std::size_t i = 0; i < shape.count; ++i) {
    if (shape.flattened[i]) continue;
    auto more = KVQ_TRY(r.next());
    if (!more) {
      if (shape.presence[i] == Presence::Default) continue;
      return std::unexpected(r.fail(errors::invalid_length(read, record_expectation(shape))));
    }
    if (auto value = field(self, i, r); !value)
      return std::unexpected(about_field(std::move(value.error()), shape, i, read + 1));
    ++read;
  }
  return r.close_fixed(positional_count(shape));
}

}  // namespace

std::string record_expectation(const RecordShape& shape) {
  const std::size_t n = positional_count(shape);
  return fmt::format("{} {} with {} element{}", (shape.flags & TupleStruct) ? "tuple struct" : "struct", shape.name, n,
                     n == 1 ? "" : "s");
}

Step read_record(Reader& r, const RecordShape& shape, void* self, FieldFn field) {
  auto kind = KVQ_TRY(r.peek());
  if (kind == Next::Map) return read_map_form(r, shape, self, field);
  bool has_flat = false;
  for (std::size_t i = 0; i < shape.count; ++i) has_flat |= shape.flattened[i];
  const bool array = kind == Next::Seq || (kind == Next::Bytes && r.format() == Format::MsgPack);
  if (array && !(shape.flags & MapOnly) && !has_flat) return read_array_form(r, shape, self, field);
  return std::unexpected(
      r.wrong_type(fmt::format("{} {}", (shape.flags & TupleStruct) ? "tuple struct" : "struct", shape.name)));
}

void merge_flattened(Value& record_map, Value flattened) {
  if (!flattened.is_map()) return;
  for (std::size_t i = 0; i < flattened.member_count(); ++i)
    record_map.insert(flattened.key(i), std::move(flattened.member(i)));
}

}  // namespace kvq::serial

#pragma once
// The document model every format is read into and written from.
//
// Integers are exact: `UInt` holds 0..2^128-1, `NegInt` holds -2^127..-1, so every
// u64, i64 and u128 survives a round trip. There are two kinds of object:
// `Map` keeps members in document order (duplicates kept, so records can detect
// them; keys may be any value, as MessagePack and YAML allow), `Object` keeps
// text-keyed members sorted by key bytes with the last duplicate winning, so two
// equal free-form values always write identical bytes.
//
// A whole JSON or MessagePack document keeps the values below its root in an arena
// that the root owns (detail/value_arena.hpp): they are freed with it at once, and
// a copy or move of one of them owns its storage.
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/detail/text_bytes.hpp"
#include "kvq/serial/error.hpp"

namespace kvq::serial {

class ValueArena;

// Kinds from Text on own heap storage; the order matters to Value's destructor.
enum class Kind : std::uint8_t {
  Null,
  Bool,
  UInt,
  NegInt,
  Float,
  Text,
  Bytes,
  Array,
  Map,
  Object,
  Raw,  // unparsed JSON text, written verbatim
  Ext,  // MessagePack extension: `ext_type()` and the bytes in `text()`
};

// Which reader produced a value; typed reading words a few errors per format.
enum class Format : std::uint8_t { Memory, Json, Yaml, MsgPack };

using u128 = unsigned __int128;
using i128 = __int128;

class Value {
 public:
  Value() : num_{0, 0} {}
  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(Kind::Null) { take(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      if (kind_ >= Kind::Text) destroy();
      take(other);
    }
    return *this;
  }
  ~Value() {
    if (kind_ >= Kind::Text) destroy();
  }

  static Value null() { return Value(); }
  static Value boolean(bool b) { return with_number(Kind::Bool, b ? 1 : 0); }
  static Value uint(u128 v) { return with_number(Kind::UInt, v); }
  // UInt when >= 0, NegInt otherwise.
  static Value integer(i128 v) { return with_number(v < 0 ? Kind::NegInt : Kind::UInt, static_cast<u128>(v)); }
  static Value floating(double x) {
    Value v;
    v.kind_ = Kind::Float;
    v.f_ = x;
    return v;
  }
  static Value text(std::string_view s) { return with_text(Kind::Text, s); }
  static Value bytes(std::string_view b) { return with_text(Kind::Bytes, b); }
  // Makes this value a text (or bytes, `k`) that views `s` without copying it,
  // for a reader that hands out one scalar at a time; any copy or move of the
  // value owns its bytes (see TextBytes).
  void borrow_text(Kind k, std::string_view s) {
    if (kind_ >= Kind::Text) destroy();
    kind_ = k;
    new (&text_) TextBytes(TextBytes::borrow(s));
  }
  static Value raw_json(std::string_view json);
  static Value ext(std::int8_t type, std::string_view data);
  static Value array(std::vector<Value> items = {}) { return with_items(Kind::Array, std::move(items)); }
  static Value map();  // document order
  // A document-order map from alternating keys and values.
  static Value map_of(std::vector<Value> keys_and_values) { return with_items(Kind::Map, std::move(keys_and_values)); }
  static Value object();  // sorted by key, last duplicate wins

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_integer() const { return kind_ == Kind::UInt || kind_ == Kind::NegInt; }
  bool is_number() const { return is_integer() || kind_ == Kind::Float; }
  bool is_text() const { return kind_ == Kind::Text; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_map() const { return kind_ == Kind::Map || kind_ == Kind::Object; }

  bool as_bool() const { return num_.lo != 0; }
  u128 as_uint() const { return (static_cast<u128>(num_.hi) << 64) | num_.lo; }  // Kind::UInt
  i128 as_negint() const { return static_cast<i128>(as_uint()); }                // Kind::NegInt
  double as_float() const { return f_; }                                         // Kind::Float
  // Any number as a double (integers rounded to nearest).
  double to_double() const;
  // Text, bytes, raw JSON and extension data.
  std::string_view as_text() const { return has_text() ? text_.view() : std::string_view(); }
  std::int8_t ext_type() const { return ext_type_; }

  // Arrays.
  std::span<const Value> items() const {
    if (!has_items()) return {};
    if (storage_ != Storage::Own) return {block_.data, block_.size};
    return {items_.data(), items_.size()};
  }
  // Mutable elements; a container in a document's arena gets storage of its own first.
  std::span<Value> items();
  std::size_t size() const;  // elements of an array, members of a map
  void push(Value v);
  // Appends a null element (arrays) or slot (maps: keys and values alternate)
  // and returns it, for a reader to fill in place.
  Value& push_slot() {
    own_items();
    return items_.emplace_back();
  }

  // Maps and objects: member i is (key(i), member(i)).
  std::size_t member_count() const { return is_map() ? items().size() / 2 : 0; }
  const Value& key(std::size_t i) const { return items()[2 * i]; }
  const Value& member(std::size_t i) const { return items()[2 * i + 1]; }
  Value& member(std::size_t i) { return items()[2 * i + 1]; }
  // Map: appends. Object: inserts in key order, replacing an equal key.
  void insert(Value key, Value value);
  void insert(std::string_view key, Value value) { insert(Value::text(key), std::move(value)); }
  // First member with this text key (Object: the only one), or nullptr.
  const Value* find(std::string_view key) const;
  // Turns a Map with text keys into an Object (sorted, last duplicate wins),
  // recursively. Non-text keys are left as they are in a Map.
  void sort_members();

  void reserve(std::size_t n);

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend struct ArenaValues;

  // Where a container's elements live: in a vector of its own, or in a document's
  // arena, owned by the document's root (`Arena`) or lent to the values below it.
  enum class Storage : std::uint8_t { Own, Lent, Arena };
  struct Block {
    Value* data;
    std::size_t size;
    ValueArena* arena;  // the root's; null when lent
  };

  bool has_text() const {
    return kind_ == Kind::Text || kind_ == Kind::Bytes || kind_ == Kind::Raw || kind_ == Kind::Ext;
  }
  bool has_items() const { return kind_ == Kind::Array || kind_ == Kind::Map || kind_ == Kind::Object; }
  // Factories start the storage's lifetime directly: readers call them once per
  // value, millions of times per document.
  static Value with_text(Kind k, std::string_view s) {
    Value v;
    v.kind_ = k;
    new (&v.text_) TextBytes(s);
    return v;
  }
  static Value with_items(Kind k, std::vector<Value>&& items) {
    Value v;
    v.kind_ = k;
    new (&v.items_) std::vector<Value>(std::move(items));
    return v;
  }
  static Value with_number(Kind k, u128 x) {
    Value v;
    v.kind_ = k;
    v.set_uint(x);
    return v;
  }
  void destroy();
  // A container in an arena copies its elements into a vector of its own.
  void own_items() {
    if (storage_ != Storage::Own) own_items_slow();
  }
  void own_items_slow();
  // Moves `other`'s content into this value, whose storage holds nothing, and
  // leaves `other` null so that its destructor has nothing left to do.
  void take(Value& other) noexcept {
    origin = other.origin;
    marker = other.marker;
    valid_utf8 = other.valid_utf8;
    kind_ = other.kind_;
    ext_type_ = other.ext_type_;
    if (has_text()) {
      new (&text_) TextBytes(std::move(other.text_));
      other.text_.~TextBytes();
      other.kind_ = Kind::Null;
    } else if (has_items()) {
      take_items(other);
    } else {
      num_ = other.num_;
    }
  }
  void take_items(Value& other) noexcept {
    if (other.storage_ != Storage::Own) return take_block(other);
    new (&items_) std::vector<Value>(std::move(other.items_));
    other.items_.~vector();
    other.kind_ = Kind::Null;
  }
  // The root hands its arena on; a lent container is copied.
  void take_block(Value& other) noexcept;
  void set_uint(u128 v) {
    num_.lo = static_cast<std::uint64_t>(v);
    num_.hi = static_cast<std::uint64_t>(v >> 64);
  }

  // One storage per kind family, so a value stays small: documents hold millions.
  struct Number {
    std::uint64_t lo, hi;  // integers as two halves; bool in lo
  };
  union {
    Number num_;
    double f_;
    TextBytes text_;            // Text, Bytes, Raw, Ext
    std::vector<Value> items_;  // array elements, or key/value pairs of a map
    Block block_;               // the same, in a document's arena
  };
  Kind kind_ = Kind::Null;
  std::int8_t ext_type_ = 0;
  Storage storage_ = Storage::Own;  // containers only

 public:
  // Which reader produced the value; a few typed errors are worded per format.
  Format origin = Format::Memory;
  // The MessagePack marker byte the value was read from (0 otherwise).
  std::uint8_t marker = 0;
  // For MessagePack text: false when its bytes are not valid UTF-8.
  bool valid_utf8 = true;
};

// Byte order of keys in an Object.
bool key_less(std::string_view a, std::string_view b);

}  // namespace kvq::serial

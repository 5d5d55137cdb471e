/*
 * Manages the storage of document values, edits containers and compares content. The payload sits
 * in a union, so kind_ and storage_ together say which member is alive and must change in step
 * with it. Const access leaves elements in the document's arena, while mutating calls go through
 * own_items() first and work on a vector. Maps use the same flat sequence as arrays, with keys in
 * even slots and values in odd ones.
 */
#include "kvq/serial/value.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "kvq/serial/detail/value_arena.hpp"

namespace kvq::serial {

// Documents hold millions of values: two to a cache line.
static_assert(sizeof(Value) == 32);

void Value::destroy() {
  if (has_text()) {
    text_.~TextBytes();
  } else if (has_items()) {
    // Lent elements are freed with the arena, which the root owns.
    if (storage_ == Storage::Own)
      items_.~vector();
    else
      delete block_.arena;
    // take() leaves storage_ alone when it receives a vector, so a stale Lent or Arena would make
    // that vector be read as a Block.
    storage_ = Storage::Own;
  }
  kind_ = Kind::Null;
  num_ = {0, 0};
}

// Copies first, because the elements live in the arena until it is deleted. The arena pointer is
// saved before the vector is built, since block_ and items_ share memory; for a lent container it
// is null and the delete does nothing. Spans and pointers taken earlier from an arena's root
// dangle afterwards.
void Value::own_items_slow() {
  const std::span<const Value> lent = std::as_const(*this).items();
  std::vector<Value> copy(lent.begin(), lent.end());
  ValueArena* const arena = block_.arena;
  new (&items_) std::vector<Value>(std::move(copy));
  storage_ = Storage::Own;
  delete arena;
}

// An arena has one owner, so the root's pointer moves and other becomes a null that frees nothing.
// A lent block belongs to that root, so its elements are copied and other stays as it was.
void Value::take_block(Value& other) noexcept {
  if (other.storage_ == Storage::Arena) {
    block_ = other.block_;
    storage_ = Storage::Arena;
    other.storage_ = Storage::Own;
    other.kind_ = Kind::Null;
    return;
  }
  const std::span<const Value> lent = std::as_const(other).items();
  new (&items_) std::vector<Value>(lent.begin(), lent.end());
}

Value::Value(const Value& other)
    : kind_(other.kind_),
      ext_type_(other.ext_type_),
      origin(other.origin),
      marker(other.marker),
      valid_utf8(other.valid_utf8) {
  if (has_text())
    new (&text_) TextBytes(other.text_);
  else if (has_items())
    new (&items_) std::vector<Value>(other.items().begin(), other.items().end());
  else
    std::memcpy(&num_, &other.num_, sizeof num_);
}

Value& Value::operator=(const Value& other) {
  // The copy is complete before the old content is destroyed, so a value can be assigned one of
  // its own elements.
  if (this != &other) *this = Value(other);
  return *this;
}

Value Value::raw_json(std::string_view json) { return with_text(Kind::Raw, json); }

Value Value::ext(std::int8_t type, std::string_view data) {
  Value v = with_text(Kind::Ext, data);
  v.ext_type_ = type;
  return v;
}

Value Value::map() { return with_items(Kind::Map, {}); }
Value Value::object() { return with_items(Kind::Object, {}); }

double Value::to_double() const {
  switch (kind_) {
    case Kind::Float: return f_;
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::NegInt: return static_cast<double>(as_negint());
    default: return 0.0;
  }
}

std::span<Value> Value::items() {
  if (!has_items()) return {};
  own_items();
  return {items_.data(), items_.size()};
}

std::size_t Value::size() const { return is_map() ? member_count() : items().size(); }

void Value::push(Value v) {
  own_items();
  items_.push_back(std::move(v));
}

void Value::reserve(std::size_t n) {
  if (!has_items()) return;
  own_items();
  // For a map n counts members of two slots each: 10 members need 20.
  items_.reserve(is_map() ? 2 * n : n);
}

bool key_less(std::string_view a, std::string_view b) {
  // std::string_view compares with char_traits<char>, whose order is unsigned
  // byte order, which is what sorted objects need.
  return a < b;
}

void Value::insert(Value key, Value value) {
  own_items();
  // Room for the key and its value in one growth, where two would grow twice.
  if (items_.capacity() - items_.size() < 2) items_.reserve(std::max<std::size_t>(4, 2 * items_.capacity()));
  if (kind_ == Kind::Object && key.is_text()) {
    // Binary search over the keys (every second slot).
    std::size_t lo = 0, hi = member_count();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (key_less(items_[2 * mid].as_text(), key.as_text()))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < member_count() && items_[2 * lo].as_text() == key.as_text()) {
      items_[2 * lo + 1] = std::move(value);
      return;
    }
    // With keys a, c, e and new key d the search ends at lo = 2, so the key goes into slot 4 and
    // its value into slot 5.
    auto at = items_.begin() + static_cast<std::ptrdiff_t>(2 * lo);
    at = items_.insert(at, std::move(key));
    items_.insert(at + 1, std::move(value));
    return;
  }
  items_.push_back(std::move(key));
  items_.push_back(std::move(value));
}

// The result points into the container's storage, so a later insert or a switch to own storage can
// invalidate it.
const Value* Value::find(std::string_view key) const {
  const std::span<const Value> slots = items();
  if (kind_ == Kind::Object) {
    std::size_t lo = 0, hi = member_count();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (key_less(slots[2 * mid].as_text(), key))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < member_count() && slots[2 * lo].is_text() && slots[2 * lo].as_text() == key) return &slots[2 * lo + 1];
    return nullptr;
  }
  if (kind_ != Kind::Map) return nullptr;
  for (std::size_t i = 0; i < member_count(); ++i)
    if (slots[2 * i].is_text() && slots[2 * i].as_text() == key) return &slots[2 * i + 1];
  return nullptr;
}

void Value::sort_members() {
  if (!has_items()) return;
  own_items();
  if (kind_ == Kind::Array) {
    for (Value& v : items_) v.sort_members();
    return;
  }
  if (!is_map()) return;
  // Values are sorted before the keys are checked, so nested maps are handled even when a non-text
  // key leaves this one a Map.
  for (std::size_t i = 0; i < member_count(); ++i) items_[2 * i + 1].sort_members();
  if (kind_ == Kind::Object) return;
  bool ascending = true;
  for (std::size_t i = 0; i < member_count(); ++i) {
    if (!items_[2 * i].is_text()) return;
    // The comparison is strict, so equal neighbours also clear the flag and duplicates reach the
    // merge below.
    ascending = ascending && (i == 0 || key_less(items_[2 * i - 2].as_text(), items_[2 * i].as_text()));
  }
  // Members written from an object come back in order: nothing to move.
  if (ascending) {
    kind_ = Kind::Object;
    return;
  }
  // Stable sort of member indices by key; for equal keys the last one wins.
  std::vector<std::size_t> order(member_count());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return key_less(items_[2 * a].as_text(), items_[2 * b].as_text());
  });
  std::vector<Value> sorted;
  sorted.reserve(items_.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    std::size_t i = order[n];
    // Members b=1, a=2, b=3 sort to indices 1, 0, 2; index 0 is dropped because 2 follows with the
    // same key, leaving a=2, b=3. Only the next entry is looked at, so no moved-from key is read.
    bool superseded = n + 1 < order.size() && items_[2 * order[n + 1]].as_text() == items_[2 * i].as_text();
    if (superseded) continue;
    sorted.push_back(std::move(items_[2 * i]));
    sorted.push_back(std::move(items_[2 * i + 1]));
  }
  items_ = std::move(sorted);
  kind_ = Kind::Object;
}

bool operator==(const Value& a, const Value& b) {
  // The integer 1 therefore differs from the float 1.0, and a Map from an Object with the same
  // members. origin, marker and valid_utf8 take no part.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.num_.lo == b.num_.lo;
    case Kind::UInt:
    case Kind::NegInt: return a.num_.lo == b.num_.lo && a.num_.hi == b.num_.hi;
    case Kind::Float:
      // NaN equals NaN here: values compare by content, as they would be written.
      return a.f_ == b.f_ || (a.f_ != a.f_ && b.f_ != b.f_);
    case Kind::Text:
    case Kind::Bytes:
    case Kind::Raw: return a.as_text() == b.as_text();
    case Kind::Ext: return a.ext_type_ == b.ext_type_ && a.as_text() == b.as_text();
    case Kind::Array:
    case Kind::Map:
    case Kind::Object: return std::ranges::equal(a.items(), b.items());
  }
  return false;
}

}  // namespace kvq::serial

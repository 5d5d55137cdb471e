/*
 * Walks a value already in memory as if it were a document being parsed, and supplies helpers that
 * work on a `Reader` of another kind too. The position is a stack of frames, each holding a
 * container and the index of its next element; an empty stack means the root itself. open() pushes
 * a frame, reads move its index, and the close calls pop it. Frames point into the tree, so the
 * root must outlive the reader and stay unchanged.
 */
#include "kvq/serial/reader.hpp"

#include <fmt/format.h>

#include "kvq/serial/detail/leftovers.hpp"

namespace kvq::serial {

// Bytes stays apart from Seq, since read_record takes it as an array only for MessagePack.
Next next_of(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return Next::Null;
    case Kind::Bool: return Next::Bool;
    case Kind::UInt:
    case Kind::NegInt:
    case Kind::Float: return Next::Number;
    case Kind::Text: return Next::Text;
    case Kind::Bytes: return Next::Bytes;
    case Kind::Array: return Next::Seq;
    case Kind::Map:
    case Kind::Object:
    case Kind::Raw: return Next::Map;
    case Kind::Ext: return Next::Ext;
  }
  return Next::Null;
}

// With 5 elements found and 3 wanted, MessagePack cites the 3, the default wording the 5, and JSON
// neither.
Error detail::leftover_elements(Format format, std::size_t found, std::size_t wanted) {
  switch (format) {
    case Format::MsgPack: return Error(fmt::format("array had incorrect length, expected {}", wanted));
    case Format::Json: return Error("trailing characters");
    default: return errors::invalid_length(found, "fewer elements in sequence");
  }
}

// `key` is taken by value because a caller's key from text_scalar() lasts only until the next
// reader call, and two come before the insert. If either fails, `into` is unchanged.
std::expected<void, Error> detail::hold_member(Reader& r, Value key, Value& into) {
  if (auto colon = r.map_value(); !colon) return colon;
  auto value = r.value();
  if (!value) return std::unexpected(std::move(value.error()));
  into.insert(std::move(key), std::move(*value));
  return {};
}

// A failure while reading the value takes precedence over the type error.
Error Reader::wrong_type(std::string_view expected) {
  auto found = scalar();
  if (!found) return std::move(found.error());
  return invalid_type(**found, expected);
}

ValueReader::ValueReader(const Value& root, Leftovers leftovers) : ValueReader(root, leftovers, Secrets::none()) {}

ValueReader::ValueReader(const Value& root, Leftovers leftovers, const Secrets& secrets)
    : Reader(root.origin, false, secrets), root_(&root) {
  leftovers_ = leftovers;
}

// The index is not checked, so inside a container next() must have said true first.
const Value& ValueReader::current() const {
  if (frames_.empty()) return *root_;
  const Frame& f = frames_.back();
  const Value& c = f.bytes.is_array() ? f.bytes : *f.container;
  // A map member takes two steps: index 4 is the key of member 2, index 5 its value.
  return c.is_array() ? c.items()[f.next] : (f.next % 2 == 0 ? c.key(f.next / 2) : c.member(f.next / 2));
}

void ValueReader::advance() {
  if (frames_.empty())
    root_done_ = true;
  else
    ++frames_.back().next;
}

std::expected<Next, Error> ValueReader::peek() { return next_of(current()); }

std::expected<const Value*, Error> ValueReader::scalar() {
  const Value& v = current();
  if (v.is_array() || v.is_map()) {
    // Left in place, as every reader leaves a container it was asked to judge.
    placeholder_ = v.is_array() ? Value::array() : Value::map();
    placeholder_.origin = v.origin;
    placeholder_.marker = v.marker;
    return &placeholder_;
  }
  // Only an index moves, so `v` still refers to the scalar being returned.
  advance();
  return &v;
}

std::expected<Opened, Error> ValueReader::open() {
  const Value& v = current();
  // The parent steps past the container before its frame is pushed; closing then needs only a pop.
  advance();
  Frame f{&v, 0, Value()};
  if (v.kind() == Kind::Bytes) {
    // A MessagePack bin where an array is read: the array of its bytes.
    f.bytes = Value::array();
    f.bytes.reserve(v.as_text().size());
    for (char c : v.as_text()) {
      Value b = Value::uint(static_cast<unsigned char>(c));
      b.origin = v.origin;
      // Byte 0x7f is its own MessagePack marker, while 0x80 gets 0xcc, the uint 8 prefix.
      b.marker = static_cast<unsigned char>(c) < 0x80 ? static_cast<std::uint8_t>(c) : 0xcc;
      f.bytes.push(std::move(b));
    }
  }
  const std::size_t length = f.bytes.is_array() ? f.bytes.size() : v.is_array() ? v.size() : v.member_count();
  frames_.push_back(std::move(f));
  // A JSON reader learns an object's length only at its end; a value parsed on
  // its own tells its arrays' lengths, which are no longer a promise of the input.
  if (format_ == Format::Json && !(leftovers_ == Leftovers::AsValue && frames_.back().container->is_array()))
    return Opened{};
  return Opened{length};
}

std::expected<bool, Error> ValueReader::next() {
  const Frame& f = frames_.back();
  const Value& c = f.bytes.is_array() ? f.bytes : *f.container;
  // A map of 2 members ends at index 4, though open() counts it as 2.
  const std::size_t total = c.is_array() ? c.size() : 2 * c.member_count();
  return f.next < total;
}

std::expected<void, Error> ValueReader::close() {
  frames_.pop_back();
  return {};
}

std::expected<void, Error> ValueReader::close_fixed(std::size_t wanted) {
  const Frame& f = frames_.back();
  const Value& c = f.bytes.is_array() ? f.bytes : *f.container;
  // On failure the frame stays open, and the length reported is the whole array's, not the
  // surplus.
  if (f.next < c.size()) {
    if (leftovers_ == Leftovers::AsValue)
      return std::unexpected(errors::invalid_length(c.size(), "fewer elements in array"));
    return std::unexpected(detail::leftover_elements(format_, c.size(), wanted));
  }
  frames_.pop_back();
  return {};
}

std::expected<void, Error> ValueReader::close_single() {
  // next() has no failing path in this class, so its result is read directly.
  if (auto more = next(); *more) return std::unexpected(Error("expected value"));
  frames_.pop_back();
  return {};
}

std::expected<Value, Error> ValueReader::value() {
  Value copy = current();
  advance();
  return copy;
}

// A nested container is one element of its parent, so a single step passes it whole.
std::expected<void, Error> ValueReader::skip() {
  advance();
  return {};
}

}  // namespace kvq::serial

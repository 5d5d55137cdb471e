#pragma once
// Typed reading in one pass: a `Reader` hands out a document's values front to
// back, as the codecs ask for them, from JSON text, MessagePack bytes, YAML
// events, or a value held back in the model (for the forms that must look at a
// whole value before they know how to read it).
//
// Errors carry the place the reader stood at when they arose, in the form of
// its format: JSON the line and column of the last character consumed (a
// scalar is consumed before it is judged, a container is judged at its opening
// bracket), YAML the mark of the node concerned, MessagePack nothing, and a
// held-back value nothing either (the message alone).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// What the next value is.
enum class Next : std::uint8_t { Null, Bool, Number, Text, Bytes, Seq, Map, Ext };

// How a held-back value words elements left over after a fixed-length array:
// as the document it came from words them (AsDocument: a value held back while
// that document is read), or as a value parsed on its own and read afterwards
// (AsValue: "invalid length {n}, expected fewer elements in array").
enum class Leftovers : std::uint8_t { AsDocument, AsValue };

// An open array or map. `length` is known where the format announces it.
struct Opened {
  std::optional<std::uint64_t> length;
};

class Reader {
 public:
  explicit Reader(Format format, bool positions = true) : cx_(positions), format_(format) {}
  Reader(Format format, bool positions, const Secrets& secrets) : cx_(positions, secrets), format_(format) {}
  virtual ~Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Format format() const { return format_; }
  const ReadContext& cx() const { return cx_; }
  // The wording a value held back from this reader keeps.
  Leftovers leftovers() const { return leftovers_; }

  // The kind of the next value, nothing consumed (syntax errors can come here).
  virtual std::expected<Next, Error> peek() = 0;

  // Consumes the next value when it is a scalar and returns it, valid until the
  // next call. A container is left in place and comes back as an empty array or
  // map, placed where an error about it belongs, so that the caller can report it.
  virtual std::expected<const Value*, Error> scalar() = 0;
  // As scalar(), but where the format leaves a scalar's type open (a YAML plain
  // scalar) it comes back as its text: for readers that expect text.
  virtual std::expected<const Value*, Error> text_scalar() { return scalar(); }

  // Consumes the opening of the array or map that peek() announced (for
  // MessagePack also a bin, read as the array of its bytes).
  virtual std::expected<Opened, Error> open() = 0;
  // Whether the innermost open container has another element (for a map: a
  // key, read next, then map_value() and its value).
  virtual std::expected<bool, Error> next() = 0;
  // As next(), for the one-member map of an externally tagged variant, whose
  // key names the variant. JSON text reads that name as a value of its own (so
  // any value, not only a text, is taken, and judged by the caller).
  virtual std::expected<bool, Error> next_variant() { return next(); }
  // Between a map key and its value.
  virtual std::expected<void, Error> map_value() { return {}; }
  // Consumes the end of the innermost container, after next() said false.
  virtual std::expected<void, Error> close() = 0;
  // After `wanted` elements of a fixed-length array, its end: elements left
  // over fail as the format's reader words it.
  virtual std::expected<void, Error> close_fixed(std::size_t wanted) = 0;
  // The end of a map that must hold one member (an enum's {"Variant": body}),
  // after that member: a further member fails as the format words it.
  virtual std::expected<void, Error> close_single() = 0;

  // The next value whole, into the model (held back, or free-form).
  virtual std::expected<Value, Error> value() = 0;
  // Passes over the next value, checking its syntax only.
  virtual std::expected<void, Error> skip() = 0;

  // Ties an error to where the reader stands now; an error that has a place
  // keeps it. A failure found by the reading code itself (a duplicate or missing
  // field, a short array) goes through here; inside a container the reader first
  // consumes what the format's reader would before giving up (JSON: white space
  // and a closing bracket that follows).
  virtual Error fail(Error e) = 0;
  // Ties an error to the next value, not yet consumed (JSON: its first character).
  virtual Error fail_next(Error e) = 0;

  // The typed errors about a value that scalar() returned.
  Error invalid_type(const Value& found, std::string_view expected) const { return cx_.invalid_type(found, expected); }
  Error invalid_value(const Value& found, std::string_view expected) const {
    return cx_.invalid_value(found, expected);
  }
  Error at(Error e, const Value& found) const { return cx_.at(std::move(e), found); }

  // "invalid type: {found}, expected {expected}" about the next value, whatever
  // it is (a scalar is consumed first).
  Error wrong_type(std::string_view expected);

 protected:
  ReadContext cx_;
  Format format_;
  Leftovers leftovers_ = Leftovers::AsDocument;
};

// Reads a held-back value; errors carry the message alone.
class ValueReader final : public Reader {
 public:
  explicit ValueReader(const Value& root, Leftovers leftovers = Leftovers::AsDocument);
  // Over a value of a service's answer (or held back from one): its errors mask the
  // credentials the request carried, a set that must outlive the reader.
  ValueReader(const Value& root, Leftovers leftovers, const Secrets& secrets);
  ValueReader(const Value& root, Leftovers leftovers, Secrets&& secrets) = delete;

  std::expected<Next, Error> peek() override;
  std::expected<const Value*, Error> scalar() override;
  std::expected<Opened, Error> open() override;
  std::expected<bool, Error> next() override;
  std::expected<void, Error> close() override;
  std::expected<void, Error> close_fixed(std::size_t wanted) override;
  std::expected<void, Error> close_single() override;
  std::expected<Value, Error> value() override;
  std::expected<void, Error> skip() override;
  Error fail(Error e) override { return e; }
  Error fail_next(Error e) override { return e; }

 private:
  struct Frame {
    const Value* container;
    std::size_t next;  // index into items (maps: key, value, key, value ...)
    Value bytes;       // a MessagePack bin opened as an array: its bytes as numbers
  };
  const Value& current() const;
  void advance();

  const Value* root_;
  bool root_done_ = false;
  std::vector<Frame> frames_;
  Value placeholder_;
};

// The next value as Next names it.
Next next_of(const Value& v);

}  // namespace kvq::serial

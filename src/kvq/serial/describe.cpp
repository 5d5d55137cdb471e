/*
 * Builds the errors for a value that does not fit what was expected: the value becomes a short
 * phrase, the phrase goes into an Error, and the Error gains a position. The type and value errors
 * share one path, with broken UTF-8 diverted before any phrase is made. Number mismatches join
 * that path unless MessagePack input calls for naming the marker instead.
 */
#include <fmt/format.h>

#include <optional>

#include "kvq/serial/float_text.hpp"
#include "kvq/serial/msgpack.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/utf8.hpp"
#include "kvq/wideint/int128_text.hpp"

namespace kvq::serial {

std::string describe(const Value& v, const Secrets& secrets) {
  switch (v.kind()) {
    case Kind::Null: return v.origin == Format::MsgPack ? "unit value" : "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return "integer `" + wideint::to_string(v.as_uint()) + "`";
    // Converting to unsigned before negating keeps the lowest value from overflowing: -5 becomes
    // 2^128 - 5, whose negation wraps to 5.
    case Kind::NegInt: return "integer `-" + wideint::to_string(-static_cast<u128>(v.as_negint())) + "`";
    case Kind::Float: {
      double f = v.as_float();
      // Infinities and NaN have no JSON spelling, so they take the debug form.
      return "floating point `" + (std::isfinite(f) ? float_json(f) : float_debug(f)) + "`";
    }
    case Kind::Text: return "string " + enclosed_for_message(v.as_text(), secrets, '"');
    case Kind::Bytes: return "byte array";
    case Kind::Array: return "sequence";
    case Kind::Map:
    case Kind::Object: return "map";
    case Kind::Raw: return "map";
    case Kind::Ext: return "newtype struct";
  }
  return "value";
}

Error ReadContext::place(Error e) const {
  if (!positions_ || e.position() || place_.line == 0) return e;
  return e.with_position(place_);
}

Error ReadContext::at(Error e, const Value& found) const {
  // With even one secret held, the raw text is not attached, leaving only the phrase that describe
  // made with the secrets at hand.
  if (found.kind() == Kind::Text && found.valid_utf8 && secrets_->empty())
    return place(std::move(e).wrote(found.as_text()));
  return place(std::move(e));
}

namespace {

// MessagePack text that is not UTF-8 is reported as such wherever it is not
// what was expected: its raw bytes never reach an error text.
std::optional<Error> invalid_utf8(const Value& found) {
  if (found.kind() != Kind::Text || found.valid_utf8) return std::nullopt;
  return Error("string found to be invalid utf8: " + utf8_error(found.as_text()).value_or(""));
}

}  // namespace

Error ReadContext::invalid_type(const Value& found, std::string_view expected) const {
  if (auto bad = invalid_utf8(found)) return *bad;
  return at(errors::invalid_type(describe(found, secrets()), expected), found);
}

Error ReadContext::invalid_value(const Value& found, std::string_view expected) const {
  if (auto bad = invalid_utf8(found)) return *bad;
  return at(errors::invalid_value(describe(found, secrets()), expected), found);
}

Error ReadContext::wrong_number_kind(const Value& found, std::string_view expected) const {
  // Runs before the UTF-8 check, so broken MessagePack text is also reported by marker; null,
  // booleans and numbers fall through to invalid_type.
  if (found.origin == Format::MsgPack) {
    switch (found.kind()) {
      case Kind::Text:
      case Kind::Bytes:
      case Kind::Array:
      case Kind::Map:
      case Kind::Object:
      case Kind::Ext: return Error("wrong msgpack marker " + msgpack_marker_name(found.marker));
      default: break;
    }
  }
  return invalid_type(found, expected);
}

}  // namespace kvq::serial

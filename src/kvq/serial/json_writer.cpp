/*
 * Turns a Value tree into JSON text. write_json hands the tree to a JsonWriter, whose write()
 * picks a form by kind and calls itself for items and members, appending to one shared string. The
 * first text that is not valid UTF-8 stops the recursion: false travels up through the levels, the
 * reason stays in error_, and write_json drops the partial output.
 */
#include <charconv>

#include "kvq/serial/float_text.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/utf8.hpp"
#include "kvq/wideint/int128_text.hpp"

namespace kvq::serial {
namespace {

void append_u128(std::string& out, u128 v) {
  if (v <= UINT64_MAX) {
    char buf[24];
    // UINT64_MAX has 20 digits, so buf cannot be too small and the result of to_chars needs no
    // error check.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v));
    out.append(buf, r.ptr);
    return;
  }
  out += wideint::to_string(v);
}

class JsonWriter {
 public:
  JsonWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  // Why write() returned false.
  Error error_;

  bool write(const Value& v) {
    switch (v.kind()) {
      case Kind::Null: out_ += "null"; return true;
      case Kind::Bool: out_ += v.as_bool() ? "true" : "false"; return true;
      case Kind::UInt: append_u128(out_, v.as_uint()); return true;
      case Kind::NegInt:
        out_ += '-';
        // Negating after the cast to unsigned wraps modulo 2^128 and gives the magnitude without
        // signed overflow: -5 becomes 2^128 - 5, whose negation is 5.
        append_u128(out_, -static_cast<u128>(v.as_negint()));
        return true;
      case Kind::Float: append_float_json(out_, v.as_float()); return true;
      case Kind::Text: return write_text(v);
      // Goes out as it stands, neither escaped nor re-indented, so it must already be JSON.
      case Kind::Raw: out_ += v.as_text(); return true;
      case Kind::Bytes:
      case Kind::Ext: {
        // A byte string is written as the array of its bytes.
        Value arr = Value::array();
        for (char c : v.as_text()) arr.push(Value::uint(static_cast<unsigned char>(c)));
        return write(arr);
      }
      case Kind::Array: return write_array(v);
      case Kind::Map:
      case Kind::Object: return write_object(v);
    }
    return true;
  }

 private:
  // JSON text is UTF-8: a text read from MessagePack that is not has no JSON form.
  bool write_text(const Value& v) {
    if (!v.valid_utf8) {
      error_ = Error("string found to be invalid utf8: " + utf8_error(v.as_text()).value_or(""));
      return false;
    }
    append_json_string(out_, v.as_text());
    return true;
  }

  void newline() {
    out_ += '\n';
    out_.append(2 * indent_, ' ');
  }

  bool write_array(const Value& v) {
    auto items = v.items();
    if (items.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    ++indent_;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      if (pretty_) newline();
      if (!write(items[i])) return false;
    }
    // Lowered before the newline, so that the closing bracket lines up with the line that opened
    // it.
    --indent_;
    if (pretty_) newline();
    out_ += ']';
    return true;
  }

  bool write_object(const Value& v) {
    if (v.member_count() == 0) {
      out_ += "{}";
      return true;
    }
    // One key that is not text changes the form of the whole map: {1: "a", "b": 2} is written as
    // [[1,"a"],["b",2]]. The check runs before the brace is appended, since output is not taken
    // back.
    for (std::size_t i = 0; i < v.member_count(); ++i)
      if (!v.key(i).is_text()) return write_pairs(v);
    out_ += '{';
    ++indent_;
    for (std::size_t i = 0; i < v.member_count(); ++i) {
      if (i) out_ += ',';
      if (pretty_) newline();
      if (!write_text(v.key(i))) return false;
      out_ += pretty_ ? ": " : ":";
      if (!write(v.member(i))) return false;
    }
    --indent_;
    if (pretty_) newline();
    out_ += '}';
    return true;
  }

  bool write_pairs(const Value& v) {
    Value pairs = Value::array();
    pairs.reserve(v.member_count());
    for (std::size_t i = 0; i < v.member_count(); ++i) pairs.push(Value::array({v.key(i), v.member(i)}));
    return write_array(pairs);
  }

  std::string& out_;
  bool pretty_;
  std::size_t indent_ = 0;
};

}  // namespace

// Copies stretches that need no escape in one go; run marks the first byte not yet appended. For
// a"b the quote flushes a, its escape follows, and the final append adds b. Bytes from 0x80 up
// pass unchanged, so valid UTF-8 is up to the caller.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(run, end);
  out += '"';
}

std::expected<std::string, Error> write_json(const Value& v, JsonStyle style) {
  std::string out;
  JsonWriter writer(out, style == JsonStyle::Pretty);
  if (!writer.write(v)) return std::unexpected(std::move(writer.error_));
  return out;
}

}  // namespace kvq::serial

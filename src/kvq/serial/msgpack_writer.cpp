// Value to MessagePack, always in the shortest form; floats are always float64.
#include <bit>
#include <cstring>

#include "kvq/serial/msgpack.hpp"

namespace kvq::serial {
namespace {

// Appends the encoding of one value to a string the caller owns, calling itself for nested items,
// keys and members. A false result stops the whole walk and leaves the bytes written so far in the
// string.
class MsgpackWriter {
 public:
  explicit MsgpackWriter(std::string& out) : out_(out) {}

  bool write(const Value& v) {
    switch (v.kind()) {
      case Kind::Null: byte(0xc0); return true;
      case Kind::Bool: byte(v.as_bool() ? 0xc3 : 0xc2); return true;
      case Kind::UInt:
        // Checked before the cast, which would silently drop the bits above 64.
        if (v.as_uint() > UINT64_MAX) return false;
        write_uint(static_cast<std::uint64_t>(v.as_uint()));
        return true;
      case Kind::NegInt:
        if (v.as_negint() < INT64_MIN) return false;
        write_negative(static_cast<std::int64_t>(v.as_negint()));
        return true;
      case Kind::Float:
        byte(0xcb);
        big_endian(std::bit_cast<std::uint64_t>(v.as_float()), 8);
        return true;
      case Kind::Text:
      case Kind::Raw: write_text(v.as_text()); return true;
      case Kind::Bytes: write_bin(v.as_text()); return true;
      case Kind::Ext: write_ext(v.ext_type(), v.as_text()); return true;
      case Kind::Array:
        header(v.items().size(), 0x90, 16, 0xdc, 0xdd);
        for (const Value& item : v.items())
          if (!write(item)) return false;
        return true;
      case Kind::Map:
      case Kind::Object:
        // The count is of pairs, not of values: three members give 0x83, followed by six values,
        // each key just before its member.
        header(v.member_count(), 0x80, 16, 0xde, 0xdf);
        for (std::size_t i = 0; i < v.member_count(); ++i)
          if (!write(v.key(i)) || !write(v.member(i))) return false;
        return true;
    }
    return true;
  }

 private:
  void byte(unsigned b) { out_ += static_cast<char>(b); }
  // Appends the low n bytes of v, most significant first: 0x1234 with n = 2 gives 0x12, 0x34.
  void big_endian(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) byte(static_cast<unsigned>((v >> (8 * i)) & 0xff));
  }

  void write_uint(std::uint64_t v) {
    if (v < 0x80)
      byte(static_cast<unsigned>(v));
    else if (v <= 0xff)
      byte(0xcc), big_endian(v, 1);
    else if (v <= 0xffff)
      byte(0xcd), big_endian(v, 2);
    else if (v <= 0xffffffff)
      byte(0xce), big_endian(v, 4);
    else
      byte(0xcf), big_endian(v, 8);
  }

  // Takes v below zero. The low bytes of its two's complement form are the encoding at each width,
  // and the single-byte form is its own marker: -32 is 0xe0 alone, while -33 needs 0xd0, 0xdf.
  void write_negative(std::int64_t v) {
    auto bits = static_cast<std::uint64_t>(v);
    if (v >= -32)
      byte(static_cast<unsigned>(bits & 0xff));
    else if (v >= -128)
      byte(0xd0), big_endian(bits, 1);
    else if (v >= -32768)
      byte(0xd1), big_endian(bits, 2);
    else if (v >= INT32_MIN)
      byte(0xd2), big_endian(bits, 4);
    else
      byte(0xd3), big_endian(bits, 8);
  }

  // Fix form below `fix_limit`, then the 16- and 32-bit forms.
  void header(std::size_t n, unsigned fix, std::size_t fix_limit, unsigned m16, unsigned m32) {
    // A limit of 0 is never met, so callers whose family has no fix form here, or have handled
    // their short forms themselves, go straight to the 16- and 32-bit markers.
    if (n < fix_limit)
      byte(fix + static_cast<unsigned>(n));
    else if (n <= 0xffff)
      byte(m16), big_endian(n, 2);
    else
      byte(m32), big_endian(n, 4);
  }

  void write_text(std::string_view s) {
    // The length shares the marker byte up to 31, which gives 0xbf; 32 bytes of text start with
    // 0xd9, 0x20.
    if (s.size() < 32)
      byte(0xa0 + static_cast<unsigned>(s.size()));
    else if (s.size() <= 0xff)
      byte(0xd9), big_endian(s.size(), 1);
    else
      header(s.size(), 0, 0, 0xda, 0xdb);
    out_ += s;
  }

  void write_bin(std::string_view s) {
    if (s.size() <= 0xff)
      byte(0xc4), big_endian(s.size(), 1);
    else
      header(s.size(), 0, 0, 0xc5, 0xc6);
    out_ += s;
  }

  void write_ext(std::int8_t type, std::string_view s) {
    switch (s.size()) {
      case 1: byte(0xd4); break;
      case 2: byte(0xd5); break;
      case 4: byte(0xd6); break;
      case 8: byte(0xd7); break;
      case 16: byte(0xd8); break;
      // Sizes without a marker of their own, zero included, state their length, which does not
      // count the type byte: a 3-byte payload starts with 0xc7, 0x03, then the type.
      default:
        if (s.size() <= 0xff)
          byte(0xc7), big_endian(s.size(), 1);
        else
          header(s.size(), 0, 0, 0xc8, 0xc9);
    }
    byte(static_cast<std::uint8_t>(type));
    out_ += s;
  }

  std::string& out_;
};

}  // namespace

std::expected<std::string, Error> write_msgpack(const Value& v) {
  std::string out;
  // The partly filled string is dropped here, so callers get a complete encoding or an error.
  if (!MsgpackWriter(out).write(v)) return std::unexpected(Error("integer out of range for MessagePack"));
  return out;
}

}  // namespace kvq::serial

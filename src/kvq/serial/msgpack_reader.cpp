// MessagePack bytes to Value. Every value keeps its marker byte (some typed
// errors name it).
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "kvq/base/try.hpp"
#include "kvq/serial/detail/value_arena.hpp"
#include "kvq/serial/msgpack.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {
namespace {

// No single reservation may exceed 1 MiB, whatever count the bytes announce.
constexpr std::size_t max_reserve = (std::size_t{1} << 20) / sizeof(Value);

bool is_map_marker(unsigned char m) { return (m & 0xf0) == 0x80 || m == 0xde || m == 0xdf; }
bool is_array_marker(unsigned char m) { return (m & 0xf0) == 0x90 || m == 0xdc || m == 0xdd; }
bool is_bin_marker(unsigned char m) { return m == 0xc4 || m == 0xc5 || m == 0xc6; }

// The end of the input, or the one marker no value starts with: what no value can be
// read from at `p`.
std::optional<Error> unreadable_marker(const unsigned char* p, const unsigned char* end) {
  if (p == end) return Error("IO error while reading marker: failed to fill whole buffer");
  if (*p == 0xc1) return Error("wrong msgpack marker " + msgpack_marker_name(*p));
  return std::nullopt;
}

template <class T>
T big_endian(const unsigned char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return std::byteswap(x);
}

}  // namespace

// The decoder under the reader, working on the reader's cursor in place.
class MsgpackParse {
 public:
  explicit MsgpackParse(MsgpackReader& r) : p_(r.p_), end_(r.end_), options_(r.options_), depth_(r.depth_) {}

  Error take_error() { return std::move(error_); }

  // A whole value; below a container at the root, the values live in an arena
  // the root owns, so the document is freed at once with it.
  std::expected<Value, Error> document() {
    Value v;
    if (p_ == end_ || !(is_array_marker(*p_) || is_map_marker(*p_))) {
      if (!parse(v)) return std::unexpected(take_error());
      return v;
    }
    auto arena = std::make_unique<ValueArena>();
    arena_ = arena.get();
    if (!parse(v)) return std::unexpected(take_error());
    ArenaValues::give(v, std::move(arena));
    return v;
  }

  // Texts and byte strings of a lone scalar view the input instead of copying it.
  bool borrow_ = false;

  // Out of the way of the reading: the frames of the functions that read values
  // stay small.
  [[gnu::cold, gnu::noinline]] bool fail(const char* message) {
    error_ = Error(message);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool fail_marker(unsigned char m) {
    error_ = Error("wrong msgpack marker " + msgpack_marker_name(m));
    return false;
  }

  // Reads an n-byte big-endian number following a marker; n is 1, 2, 4 or 8.
  [[gnu::always_inline]] bool number(std::size_t n, std::uint64_t& out) {
    if (static_cast<std::size_t>(end_ - p_) < n)
      return fail("IO error while reading data: failed to fill whole buffer");
    switch (n) {
      case 1: out = *p_; break;
      case 2: out = big_endian<std::uint16_t>(p_); break;
      case 4: out = big_endian<std::uint32_t>(p_); break;
      default: out = big_endian<std::uint64_t>(p_); break;
    }
    p_ += n;
    return true;
  }

  // The next n bytes, viewed in the input.
  bool content(std::uint64_t n, std::string_view& out) {
    if (static_cast<std::uint64_t>(end_ - p_) < n) return fail("IO error while reading data: unexpected end of file");
    out = std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    return true;
  }

  bool enter() {
    if (++depth_ >= options_.depth_limit) return fail("depth limit exceeded");
    return true;
  }

  // Reads the value at the cursor into `out`, which holds nothing to destroy: a
  // null value, or a document's storage not yet built on. Inlined into the loops
  // over a container's elements: most elements are scalars.
  [[gnu::always_inline]] bool parse(Value& out) {
    if (p_ == end_) return fail("IO error while reading marker: failed to fill whole buffer");
    const unsigned char m = *p_++;
    std::uint64_t n = 0;
    bool ok = true;
    if (m <= 0x7f) {
      new (&out) Value(Value::uint(m));
    } else if (m >= 0xe0) {
      new (&out) Value(Value::integer(static_cast<std::int8_t>(m)));
    } else if (m >= 0xa0 && m <= 0xbf) {
      ok = parse_text(out, m & 0x1f);
    } else if (m >= 0x90 && m <= 0x9f) {
      ok = parse_array(out, m & 0x0f);
    } else if (m <= 0x8f) {
      ok = parse_map(out, m & 0x0f);
    } else {
      switch (m) {
        case 0xc0: new (&out) Value(); break;
        case 0xc2: new (&out) Value(Value::boolean(false)); break;
        case 0xc3: new (&out) Value(Value::boolean(true)); break;
        case 0xc4: ok = number(1, n) && parse_bin(out, n); break;
        case 0xc5: ok = number(2, n) && parse_bin(out, n); break;
        case 0xc6: ok = number(4, n) && parse_bin(out, n); break;
        case 0xc7: ok = number(1, n) && parse_ext(out, n); break;
        case 0xc8: ok = number(2, n) && parse_ext(out, n); break;
        case 0xc9: ok = number(4, n) && parse_ext(out, n); break;
        case 0xca:
          ok = number(4, n);
          new (&out) Value(Value::floating(std::bit_cast<float>(static_cast<std::uint32_t>(n))));
          break;
        case 0xcb:
          ok = number(8, n);
          new (&out) Value(Value::floating(std::bit_cast<double>(n)));
          break;
        case 0xcc:
          ok = number(1, n);
          new (&out) Value(Value::uint(n));
          break;
        case 0xcd:
          ok = number(2, n);
          new (&out) Value(Value::uint(n));
          break;
        case 0xce:
          ok = number(4, n);
          new (&out) Value(Value::uint(n));
          break;
        case 0xcf:
          ok = number(8, n);
          new (&out) Value(Value::uint(n));
          break;
        case 0xd0:
          ok = number(1, n);
          new (&out) Value(Value::integer(static_cast<std::int8_t>(n)));
          break;
        case 0xd1:
          ok = number(2, n);
          new (&out) Value(Value::integer(static_cast<std::int16_t>(n)));
          break;
        case 0xd2:
          ok = number(4, n);
          new (&out) Value(Value::integer(static_cast<std::int32_t>(n)));
          break;
        case 0xd3:
          ok = number(8, n);
          new (&out) Value(Value::integer(static_cast<std::int64_t>(n)));
          break;
        case 0xd4: ok = parse_ext(out, 1); break;
        case 0xd5: ok = parse_ext(out, 2); break;
        case 0xd6: ok = parse_ext(out, 4); break;
        case 0xd7: ok = parse_ext(out, 8); break;
        case 0xd8: ok = parse_ext(out, 16); break;
        case 0xd9: ok = number(1, n) && parse_text(out, n); break;
        case 0xda: ok = number(2, n) && parse_text(out, n); break;
        case 0xdb: ok = number(4, n) && parse_text(out, n); break;
        case 0xdc: ok = number(2, n) && parse_array(out, n); break;
        case 0xdd: ok = number(4, n) && parse_array(out, n); break;
        case 0xde: ok = number(2, n) && parse_map(out, n); break;
        case 0xdf: ok = number(4, n) && parse_map(out, n); break;
        default: return fail_marker(m);  // 0xc1
      }
    }
    if (!ok) return false;
    out.origin = Format::MsgPack;
    out.marker = m;
    return true;
  }

  // A lone scalar views the input, a document keeps texts too long to stand
  // inline in its arena, and any other text owns its bytes.
  void set_text(Value& out, Kind k, std::string_view s) {
    if (!borrow_ && (arena_ == nullptr || s.size() <= TextBytes::inline_capacity)) {
      new (&out) Value(k == Kind::Text ? Value::text(s) : Value::bytes(s));
      return;
    }
    new (&out) Value();
    out.borrow_text(k, borrow_ ? s : arena_->copy(s));
  }

  bool parse_text(Value& out, std::uint64_t n) {
    std::string_view s;
    if (!content(n, s)) return false;
    set_text(out, Kind::Text, s);
    out.valid_utf8 = is_ascii(s) || !utf8_error(s);
    return true;
  }

  bool parse_bin(Value& out, std::uint64_t n) {
    std::string_view s;
    if (!content(n, s)) return false;
    set_text(out, Kind::Bytes, s);
    return true;
  }

  bool parse_ext(Value& out, std::uint64_t n) {
    if (!enter()) return false;
    std::uint64_t type = 0;
    if (!number(1, type)) return false;
    std::string_view s;
    if (!content(n, s)) return false;
    if (arena_ != nullptr && s.size() > TextBytes::inline_capacity)
      ArenaValues::lend_ext(out, static_cast<std::int8_t>(type), arena_->copy(s));
    else
      new (&out) Value(Value::ext(static_cast<std::int8_t>(type), s));
    --depth_;
    return true;
  }

  std::size_t reservation(std::uint64_t count) const {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>({count, max_reserve, static_cast<std::uint64_t>(end_ - p_)}));
  }

  // Each element is read in place, in the slot it keeps: nothing else grows the
  // container while its last slot is being read.
  bool parse_into_new_slot(Value& container) { return parse(container.push_slot()); }

  bool parse_array(Value& out, std::uint64_t count) {
    if (!enter()) return false;
    if (arena_ != nullptr) return parse_lent(out, Kind::Array, count);
    new (&out) Value(Value::array());
    out.reserve(reservation(count));
    for (std::uint64_t i = 0; i < count; ++i)
      if (!parse_into_new_slot(out)) return false;
    --depth_;
    return true;
  }

  // A document-order map stores its members as key, value, key, value ...
  bool parse_map(Value& out, std::uint64_t count) {
    if (!enter()) return false;
    if (arena_ != nullptr) return parse_lent(out, Kind::Map, 2 * count);
    new (&out) Value(Value::map());
    out.reserve(std::min(reservation(count), max_reserve / 2));
    for (std::uint64_t i = 0; i < count; ++i)
      if (!parse_into_new_slot(out) || !parse_into_new_slot(out)) return false;
    --depth_;
    return true;
  }

  // A document's container reads its elements straight into a block of exactly
  // their number in the arena when the count is one a reservation may take. A
  // larger count collects them on the scratch stack, which grows only as they
  // arrive, so a count far past the input allocates nothing for it.
  bool parse_lent(Value& out, Kind k, std::uint64_t slots) {
    if (slots <= reservation(slots)) {
      auto* elements = static_cast<Value*>(arena_->allocate(static_cast<std::size_t>(slots) * sizeof(Value)));
      for (std::uint64_t i = 0; i < slots; ++i)
        if (!parse(elements[i])) return false;
      ArenaValues::lend(out, k, elements, static_cast<std::size_t>(slots));
    } else {
      const std::size_t base = stack_.size();
      for (std::uint64_t i = 0; i < slots; ++i) {
        Value element;
        if (!parse(element)) return false;
        stack_.relocate(element);
      }
      stack_.lend_from(base, out, k, *arena_);
    }
    --depth_;
    return true;
  }

  ValueArena* arena_ = nullptr;  // a whole document's, which its root will own
  ValueStack stack_;
  const unsigned char*& p_;
  const unsigned char* const end_;
  const MsgpackReadOptions options_;
  std::uint32_t& depth_;
  Error error_;
};

std::string msgpack_marker_name(std::uint8_t m) {
  if (m <= 0x7f) return fmt::format("FixPos({})", m);
  if (m >= 0xe0) return fmt::format("FixNeg({})", static_cast<std::int8_t>(m));
  if ((m & 0xf0) == 0x80) return fmt::format("FixMap({})", m & 0x0f);
  if ((m & 0xf0) == 0x90) return fmt::format("FixArray({})", m & 0x0f);
  if ((m & 0xe0) == 0xa0) return fmt::format("FixStr({})", m & 0x1f);
  static constexpr const char* names[] = {
      "Null",    "Reserved", "False",    "True", "Bin8",  "Bin16", "Bin32",   "Ext8",    "Ext16", "Ext32",   "F32",
      "F64",     "U8",       "U16",      "U32",  "U64",   "I8",    "I16",     "I32",     "I64",   "FixExt1", "FixExt2",
      "FixExt4", "FixExt8",  "FixExt16", "Str8", "Str16", "Str32", "Array16", "Array32", "Map16", "Map32"};
  return names[m - 0xc0];
}

MsgpackReader::MsgpackReader(std::string_view bytes, MsgpackReadOptions options)
    : Reader(Format::MsgPack, false),
      begin_(reinterpret_cast<const unsigned char*>(bytes.data())),
      p_(begin_),
      end_(begin_ + bytes.size()),
      options_(options) {}

void MsgpackReader::took_one() {
  if (!frames_.empty()) --frames_.back().remaining;
}

std::expected<Next, Error> MsgpackReader::peek() {
  if (in_bin()) return Next::Number;
  if (auto unreadable = unreadable_marker(p_, end_)) return std::unexpected(std::move(*unreadable));
  const unsigned char m = *p_;
  if (m <= 0x7f || m >= 0xe0 || (m >= 0xca && m <= 0xd3)) return Next::Number;
  if (is_map_marker(m)) return Next::Map;
  if (is_array_marker(m)) return Next::Seq;
  if ((m & 0xe0) == 0xa0 || m == 0xd9 || m == 0xda || m == 0xdb) return Next::Text;
  if (is_bin_marker(m)) return Next::Bytes;
  if (m == 0xc0) return Next::Null;
  if (m == 0xc2 || m == 0xc3) return Next::Bool;
  return Next::Ext;
}

std::expected<const Value*, Error> MsgpackReader::scalar() {
  if (in_bin()) {
    const unsigned char b = *frames_.back().bin++;
    current_ = Value::uint(b);
    current_.origin = Format::MsgPack;
    current_.marker = b < 0x80 ? b : 0xcc;
    took_one();
    return &current_;
  }
  // Without asking `peek` what comes: most of the values read this way are texts
  // and numbers of records, millions to a document.
  if (auto unreadable = unreadable_marker(p_, end_)) return std::unexpected(std::move(*unreadable));
  if (is_array_marker(*p_) || is_map_marker(*p_)) {
    current_ = is_array_marker(*p_) ? Value::array() : Value::map();
    current_.origin = Format::MsgPack;
    current_.marker = *p_;
    return &current_;
  }
  MsgpackParse parse(*this);
  parse.borrow_ = true;
  current_ = Value();
  if (!parse.parse(current_)) return std::unexpected(parse.take_error());
  took_one();
  return &current_;
}

std::expected<Opened, Error> MsgpackReader::open() {
  MsgpackParse parse(*this);
  const unsigned char m = *p_++;
  std::uint64_t n = 0;
  if ((m & 0xf0) == 0x80 || (m & 0xf0) == 0x90) {
    n = m & 0x0f;
  } else {
    const std::size_t width = (m == 0xc4) ? 1 : (m == 0xc5 || m == 0xdc || m == 0xde) ? 2 : 4;
    if (!parse.number(width, n)) return std::unexpected(parse.take_error());
  }
  took_one();
  if (is_bin_marker(m)) {
    std::string_view bytes;
    if (!parse.content(n, bytes)) return std::unexpected(parse.take_error());
    frames_.push_back({n, n, reinterpret_cast<const unsigned char*>(bytes.data())});
    return Opened{n};
  }
  if (!parse.enter()) return std::unexpected(parse.take_error());
  frames_.push_back({is_map_marker(m) ? 2 * n : n, n, nullptr});
  return Opened{n};
}

std::expected<bool, Error> MsgpackReader::next() { return frames_.back().remaining > 0; }

std::expected<void, Error> MsgpackReader::close() {
  if (!in_bin()) --depth_;
  frames_.pop_back();
  return {};
}

std::expected<void, Error> MsgpackReader::close_fixed(std::size_t wanted) {
  if (frames_.back().remaining > 0)
    return std::unexpected(Error(fmt::format("array had incorrect length, expected {}", wanted)));
  return close();
}

std::expected<void, Error> MsgpackReader::close_single() { return close(); }

std::expected<Value, Error> MsgpackReader::value() {
  if (in_bin()) {
    auto v = KVQ_TRY(scalar());
    return *v;
  }
  Value out;
  MsgpackParse parse(*this);
  if (!parse.parse(out)) return std::unexpected(parse.take_error());
  took_one();
  return out;
}

std::expected<Value, Error> MsgpackReader::document() {
  MsgpackParse parse(*this);
  auto v = parse.document();
  if (v) took_one();
  return v;
}

std::expected<void, Error> MsgpackReader::skip() {
  auto v = value();
  if (!v) return std::unexpected(std::move(v.error()));
  return {};
}

std::expected<Value, Error> read_msgpack(std::string_view bytes, std::size_t* consumed, MsgpackReadOptions options) {
  MsgpackReader r(bytes, options);
  auto v = r.document();
  if (v && consumed) *consumed = r.consumed();
  return v;
}

}  // namespace kvq::serial

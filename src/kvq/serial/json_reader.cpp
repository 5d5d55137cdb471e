// JSON text to Value. Hand-written for speed: one pass, no backtracking, strings
// copied once, numbers parsed in place. Lines only change inside white space
// (JSON strings cannot hold a raw line break), so columns are tracked there only.
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/serial/detail/byte_scan.hpp"
#include "kvq/serial/detail/nearest_double.hpp"
#include "kvq/serial/detail/value_arena.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::serial {
namespace {

constexpr bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The position of the character at `at`, counted as consumed. White space moves
// `line`/`line_start` on as it is skipped, so the only line feeds past `line_start`
// are one at fault or one inside a \u escape's four characters: each counts as
// consumed, so a line feed at `at` stands at column 0 of the next line.
Position position_through(const char* begin, const char* end, const char* line_start, std::uint32_t line,
                          const char* at) {
  const char* last = at < end ? at + 1 : at;
  for (const char* p = line_start; p < last; ++p) {
    if (*p == '\n') {
      ++line;
      line_start = p + 1;
    }
  }
  return {line, static_cast<std::uint32_t>(at - line_start + 1), static_cast<std::uint64_t>(at - begin)};
}

constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000};

// The run of digits from `p` on, added to `sum` as the decimal digits after it
// (wrapping once past 19 digits); returns the end of the run. Eight bytes at a
// time, the run's last word too: a number's length varies from one to the next,
// and a loop that stops at its last digit is a jump mispredicted per number.
[[gnu::always_inline]] inline const char* sum_digits(const char* p, const char* end, std::uint64_t& sum) {
  while (end - p >= 8) {
    const std::uint64_t word = byte_scan::load8(p);
    const unsigned run = byte_scan::leading_digits(word);
    if (run == 0) return p;
    sum = sum * powers_of_ten[run] + byte_scan::digits_value(word, run);
    p += run;
    if (run < 8) return p;
  }
  for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p) sum = sum * 10 + static_cast<unsigned>(*p - '0');
  return p;
}

}  // namespace

// The scanner under the reader: it works on the reader's cursor in place, so the
// reader and the value builder share one pass over the text.
class JsonParse {
 public:
  explicit JsonParse(JsonReader& r)
      : begin_(r.begin_),
        p_(r.p_),
        end_(r.end_),
        line_start_(r.line_start_),
        line_(r.line_),
        depth_(r.depth_),
        options_(r.options_) {}

  // One whole value into the model, at the first character of it.
  std::expected<Value, Error> whole() {
    skip_ws();
    if (p_ == end_) return fail_eof("EOF while parsing a value");
    Value v;
    if (!parse_value(v)) return std::unexpected(std::move(error_));
    return v;
  }

  // A whole document, whose values below the root live in an arena the root owns
  // (objects sorted as they are read need storage of their own, to be sorted in).
  std::expected<Value, Error> document() {
    skip_ws();
    if (p_ == end_ || options_.sort_objects || (*p_ != '[' && *p_ != '{')) return whole();
    auto arena = std::make_unique<ValueArena>();
    arena_ = arena.get();
    Value v;
    if (!parse_value(v)) return std::unexpected(std::move(error_));
    ArenaValues::give(v, std::move(arena));
    return v;
  }

  // One scalar at p_ into `out`; containers are not consumed. A text is
  // borrowed from the input, or from `scratch` when it had escapes to undo.
  bool scalar(Value& out, std::string& scratch) {
    if (*p_ != '"') return parse_value(out);
    const char* start = p_;
    const char* run_end = plain_run_end(p_ + 1);
    if (run_end != end_ && *run_end == '"') {
      p_ = run_end + 1;
      out.borrow_text(Kind::Text, std::string_view(start + 1, static_cast<std::size_t>(run_end - start - 1)));
    } else {
      scratch.clear();
      if (!parse_string(scratch)) return false;
      out.borrow_text(Kind::Text, scratch);
    }
    return true;
  }

  // Passes over one value, checking its syntax only, without recursion (a
  // stack of the open brackets) and without judging numbers or escapes.
  bool skip_value();

  bool skip_literal(const char* rest);
  bool skip_number();
  bool skip_string();
  bool skip_key();

  Error take_error() { return std::move(error_); }

  // Position of the character at `at` (1-based column; 0 for a line feed).
  Position pos_at(const char* at) const { return position_through(begin_, end_, line_start_, line_, at); }

  bool fail_at(const char* at, const char* message) {
    error_ = Error(message, pos_at(at));
    return false;
  }
  bool fail(const char* message) { return fail_at(p_, message); }
  std::unexpected<Error> fail_here(const char* message) {
    fail(message);
    return std::unexpected(std::move(error_));
  }
  // End of input: the position of the last character read.
  bool eof(const char* message) {
    Position at = pos_at(end_);
    at.column -= 1;
    error_ = Error(message, at);
    return false;
  }
  std::unexpected<Error> fail_eof(const char* message) {
    eof(message);
    return std::unexpected(std::move(error_));
  }

  // Compact documents have no white space at all between tokens: that test is
  // inlined where tokens are read, the skipping is not.
  [[gnu::always_inline]] void skip_ws() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
    skip_ws_run();
  }
  [[gnu::noinline]] void skip_ws_run() {
    while (p_ != end_ && is_ws(*p_)) {
      if (*p_ == '\n') {
        ++line_;
        line_start_ = p_ + 1;
      }
      ++p_;
    }
  }

  // Inlined where members are read, so an element costs one dispatch on its
  // first character rather than two.
  [[gnu::always_inline]] bool parse_value(Value& out) {
    const auto place = [&]() -> Value& { return out; };
    switch (*p_) {
      case '{': return parse_object(place);
      case '[': return parse_array(place);
      case '"': return parse_text(out);
      case 't': return parse_literal(out, "true", [] { return Value::boolean(true); });
      case 'f': return parse_literal(out, "false", [] { return Value::boolean(false); });
      case 'n': return parse_literal(out, "null", [] { return Value::null(); });
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
        return fail("expected value");
    }
  }

  // The whole word in one comparison when it is there; character by character
  // otherwise, to place the error.
  template <std::size_t N, class Make>
  bool parse_literal(Value& out, const char (&word)[N], Make make) {
    constexpr std::size_t n = N - 1;
    if (static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
      p_ += n;
    } else {
      for (std::size_t i = 0; i < n; ++i, ++p_) {
        if (p_ == end_) return eof("EOF while parsing a value");
        if (*p_ != word[i]) return fail("expected ident");
      }
    }
    build(out, make);
    out.origin = Format::Json;
    return true;
  }

  // The syntax of a number from p_ on, leaving p_ after it. Its digits, those
  // of the integer part and then those of the fraction, are summed as they are
  // scanned; the sum is exact whenever there are at most 19 of them (it may wrap
  // beyond, unused then). The scan runs on a local cursor: one kept in memory
  // would be reloaded after every character read.
  struct NumberSyntax {
    std::uint64_t small = 0;
    const char* int_end = nullptr;
    std::size_t fraction_digits = 0;
    std::int32_t exponent = 0;  // as written, held at ±99,999 beyond
    bool is_float = false;
  };
  // Inlined into both callers: reading a number is most of reading a document of
  // numbers, and its cursor and sum then stay in registers.
  [[gnu::always_inline]] bool scan_number(NumberSyntax& n) {
    const char* p = p_;
    // Errors are placed at the cursor, once it is written back.
    const auto invalid = [&] {
      p_ = p;
      return fail("invalid number");
    };
    const auto ends = [&] {
      p_ = p;
      return eof("EOF while parsing a value");
    };
    const auto is_digit = [&] { return p != end_ && static_cast<unsigned>(*p - '0') <= 9; };
    std::uint64_t sum = 0;  // local too: a store through `n` might alias the text
    if (*p == '-') {
      ++p;
      if (p == end_) return ends();
    }
    if (*p == '0') {
      ++p;
      if (is_digit()) return invalid();
    } else if (*p >= '1' && *p <= '9') {
      p = sum_digits(p, end_, sum);
    } else {
      return invalid();
    }
    n.int_end = p;
    if (p != end_ && *p == '.') {
      n.is_float = true;
      ++p;
      if (p == end_) return ends();
      if (!is_digit()) return invalid();
      const char* fraction = p;
      p = sum_digits(p, end_, sum);
      n.fraction_digits = static_cast<std::size_t>(p - fraction);
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      n.is_float = true;
      ++p;
      bool negative = false;
      if (p != end_ && (*p == '+' || *p == '-')) negative = *p++ == '-';
      if (p == end_) return ends();
      if (!is_digit()) return invalid();
      std::int32_t exponent = 0;
      for (; is_digit(); ++p)
        if (exponent < 10'000) exponent = exponent * 10 + (*p - '0');
      n.exponent = negative ? -exponent : exponent;
    }
    n.small = sum;
    p_ = p;
    return true;
  }

  bool parse_number(Value& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    NumberSyntax syntax;
    if (!scan_number(syntax)) return false;
    const auto [small, int_end, fraction_digits, exponent, is_float] = syntax;
    if (!is_float) {
      // Exact integer while it fits u128 (or i128 when negative); wider ones are
      // floats. Up to 19 digits fit a u64, which is the common, fast case.
      const char* d = start + (negative ? 1 : 0);
      u128 v = 0;
      bool overflow = false;
      if (int_end - d <= 19) {
        v = small;
      } else {
        constexpr u128 max = ~static_cast<u128>(0);
        for (; d < int_end; ++d) {
          unsigned digit = static_cast<unsigned>(*d - '0');
          if (v > (max - digit) / 10) {
            overflow = true;
            break;
          }
          v = v * 10 + digit;
        }
      }
      if (negative && v > (static_cast<u128>(1) << 127)) overflow = true;
      if (!overflow) {
        if (!negative)
          build(out, [&] { return Value::uint(v); });
        else if (v == 0)
          build(out, [] { return Value::floating(-0.0); });  // "-0" keeps its sign
        else
          build(out, [&] { return Value::integer(static_cast<i128>(0 - v)); });
        finish_scalar(out);
        return true;
      }
    }
    double d = 0;
    const std::size_t digits = static_cast<std::size_t>(int_end - start - (negative ? 1 : 0)) + fraction_digits;
    const std::int64_t power = std::int64_t{exponent} - static_cast<std::int64_t>(fraction_digits);
    // Up to 19 digits: the powers of five give any normal double when rounding
    // to nearest; one exact operation gives the small ones in any rounding.
    if (digits <= 19 && ((rounds_to_nearest() && nearest_double::by_powers_of_five(small, power, d)) ||
                         nearest_double::by_one_operation(small, power, d))) {
      build(out, [&] { return Value::floating(negative ? -d : d); });
      finish_scalar(out);
      return true;
    }
    auto res = std::from_chars(start, p_, d);
    if (res.ec == std::errc::result_out_of_range) {
      // Rare: let strtod say whether it overflowed (no double) or underflowed (zero).
      d = std::strtod(std::string(start, p_).c_str(), nullptr);
      // Judged once the whole number is consumed: at its last character.
      if (std::isinf(d)) return fail_at(p_ - 1, "number out of range");
    } else if (res.ec != std::errc()) {
      return fail_at(start, "invalid number");
    }
    build(out, [&] { return Value::floating(d); });
    finish_scalar(out);
    return true;
  }

  // The rounding mode is asked once, when a number first needs it: it is the
  // same for the whole of a reading.
  bool rounds_to_nearest() {
    if (rounding_ == Rounding::Unknown)
      rounding_ = std::fegetround() == FE_TONEAREST ? Rounding::Nearest : Rounding::Other;
    return rounding_ == Rounding::Nearest;
  }

  static void finish_scalar(Value& v) { v.origin = Format::Json; }

  // Builds the value `make` returns in `out`'s place. A slot that holds no storage
  // (a scratch slot is null) gets it built there directly rather than moved in:
  // documents hold millions of scalars.
  template <class Make>
  static void build(Value& out, const Make& make) {
    if (out.kind() >= Kind::Text)
      out = make();
    else
      ::new (static_cast<void*>(&out)) Value(make());
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Fewer than four characters left is the end of input, whatever they are.
  bool read_hex4(unsigned& cp) {
    if (end_ - p_ < 4) return eof("EOF while parsing a string");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return fail_at(p_ + i, "invalid escape");
      cp = cp * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  // After a leading surrogate: the `\` and the `u` of its partner, each judged
  // as it is consumed.
  bool expect_partner_escape() {
    for (const char want : {'\\', 'u'}) {
      if (p_ == end_) return eof("EOF while parsing a string");
      if (*p_ != want) return fail("unexpected end of hex escape");
      ++p_;
    }
    return true;
  }

  static void append_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of the valid UTF-8 sequence starting at p (0 when invalid).
  std::size_t utf8_length(const char* p) const {
    auto b = static_cast<unsigned char>(*p);
    std::size_t n;
    unsigned cp;
    if (b >= 0xC2 && b <= 0xDF)
      n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 4, cp = b & 0x07;
    else
      return 0;
    if (static_cast<std::size_t>(end_ - p) < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
      auto c = static_cast<unsigned char>(p[i]);
      if ((c & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return 0;
    return n;
  }

  // The end of the run of plain ASCII from `p` on: the first quote, backslash,
  // control character or non-ASCII byte, or the end of input.
  const char* plain_run_end(const char* p) const {
    while (end_ - p >= 8) {
      const std::uint64_t stops = byte_scan::json_string_stops(byte_scan::load8(p));
      if (stops != 0) return p + byte_scan::first_flagged(stops);
      p += 8;
    }
    for (; p != end_; ++p) {
      auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    }
    return p;
  }

  // At the opening quote: a text value into `out`. Most strings are plain and
  // are copied once, straight from the input.
  bool parse_text(Value& out) {
    const char* start = p_;
    const char* run_end = plain_run_end(p_ + 1);
    if (run_end != end_ && *run_end == '"') {
      p_ = run_end + 1;
      set_text(out, std::string_view(start + 1, static_cast<std::size_t>(run_end - start - 1)));
    } else {
      std::string s;
      if (!parse_string(s)) return false;
      set_text(out, s);
    }
    out.origin = Format::Json;
    return true;
  }

  // Texts too long to stand inline go to the document's arena, when there is one.
  void set_text(Value& out, std::string_view s) {
    if (arena_ != nullptr && s.size() > TextBytes::inline_capacity)
      out.borrow_text(Kind::Text, arena_->copy(s));
    else
      build(out, [&] { return Value::text(s); });
  }

  // At the opening quote; leaves p_ after the closing quote.
  bool parse_string(std::string& s) {
    ++p_;
    for (;;) {
      const char* run = p_;
      p_ = plain_run_end(p_);
      s.append(run, p_);
      if (p_ == end_) return eof("EOF while parsing a string");
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_length(p_);
        if (n == 0) return fail("invalid unicode code point");
        s.append(p_, n);
        p_ += n;
        continue;
      }
      ++p_;  // backslash
      if (p_ == end_) return eof("EOF while parsing a string");
      switch (*p_++) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(p_ - 1, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!expect_partner_escape()) return false;
            unsigned lo = 0;
            if (!read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_at(p_ - 1, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default: --p_; return fail("invalid escape");
      }
    }
  }

  bool enter(const char* at) {
    if (++depth_ >= options_.depth_limit) return fail_at(at, "recursion limit exceeded");
    return true;
  }

  // The frame arrays and objects share: members between separators, the
  // trailing-comma rule and the texts for input that ends inside.
  struct Frame {
    char close;
    const char* eof;  // input ends where a member or the close is due
    const char* eof_after_comma;
    const char* bad_separator;
  };
  static constexpr Frame array_frame{']', "EOF while parsing a list", "EOF while parsing a value",
                                     "expected `,` or `]`"};
  static constexpr Frame object_frame{'}', "EOF while parsing an object", "EOF while parsing a value",
                                      "expected `,` or `}`"};

  // At the opening bracket; leaves p_ on the closing one.
  template <class Member>
  bool parse_members(const Frame& f, Member member) {
    ++p_;
    skip_ws();
    if (p_ == end_) return eof(f.eof);
    if (*p_ == f.close) return true;
    for (;;) {
      if (!member()) return false;
      skip_ws();
      if (p_ == end_) return eof(f.eof);
      if (*p_ == f.close) return true;
      if (*p_ != ',') return fail(f.bad_separator);
      ++p_;
      skip_ws();
      if (p_ == end_) return eof(f.eof_after_comma);
      if (*p_ == f.close) return fail("trailing comma");
    }
  }

  // Every value is parsed in place on the scratch stack; a container finds its
  // slot again by index when it closes, since its members grow the stack (and
  // move it) meanwhile.
  bool push_value() {
    const std::size_t slot = stack_.size();
    stack_.emplace();
    const auto place = [this, slot]() -> Value& { return stack_[slot]; };
    switch (*p_) {
      case '{': return parse_object(place);
      case '[': return parse_array(place);
      default: return parse_value(stack_[slot]);
    }
  }

  bool push_text() { return parse_text(stack_.emplace()); }

  bool push_member() {
    if (*p_ != '"') return fail("key must be a string");
    if (!push_text()) return false;
    skip_ws();
    if (p_ == end_) return eof("EOF while parsing an object");
    if (*p_ != ':') return fail("expected `:`");
    ++p_;
    skip_ws();
    if (p_ == end_) return eof("EOF while parsing a value");
    return push_value();
  }

  // `place()` gives the value a container is read into, once it is complete.
  template <class Place>
  bool parse_array(Place place) {
    if (!enter(p_)) return false;
    const std::size_t base = stack_.size();
    if (!parse_members(array_frame, [&] { return push_value(); })) return false;
    return close(place(), Kind::Array, base);
  }

  template <class Place>
  bool parse_object(Place place) {
    if (!enter(p_)) return false;
    const std::size_t base = stack_.size();
    if (!parse_members(object_frame, [&] { return push_member(); })) return false;
    return close(place(), Kind::Map, base);
  }

  // At the closing bracket of a container whose elements are on the scratch
  // stack from `base` on: they move into a block of exactly their size, so
  // containers never regrow while they are read.
  bool close(Value& out, Kind k, std::size_t base) {
    if (arena_ != nullptr) {
      stack_.lend_from(base, out, k, *arena_);
    } else {
      out = k == Kind::Array ? Value::array(stack_.take_from(base)) : Value::map_of(stack_.take_from(base));
      if (k == Kind::Map && options_.sort_objects) out.sort_members();
    }
    out.origin = Format::Json;
    ++p_;
    --depth_;
    return true;
  }

  ValueStack stack_;
  ValueArena* arena_ = nullptr;  // a whole document's, which its root will own
  enum class Rounding : std::uint8_t { Unknown, Nearest, Other } rounding_ = Rounding::Unknown;
  const char* const begin_;
  const char*& p_;
  const char* const end_;
  const char*& line_start_;
  std::uint32_t& line_;
  std::uint32_t& depth_;
  const JsonReadOptions options_;
  Error error_;
};

bool JsonParse::skip_literal(const char* rest) {
  ++p_;
  for (; *rest; ++rest, ++p_) {
    if (p_ == end_) return eof("EOF while parsing a value");
    if (*p_ != *rest) return fail("expected ident");
  }
  return true;
}

bool JsonParse::skip_number() {
  NumberSyntax ignored;
  return scan_number(ignored);
}

bool JsonParse::skip_string() {
  ++p_;
  for (;;) {
    p_ = plain_run_end(p_);
    if (p_ == end_) return eof("EOF while parsing a string");
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    ++p_;
    if (c != '\\') continue;  // other bytes of text pass unjudged
    if (p_ == end_) return eof("EOF while parsing a string");
    switch (*p_++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': {
        unsigned cp;
        if (!read_hex4(cp)) return false;
        break;
      }
      default: --p_; return fail("invalid escape");
    }
  }
}

bool JsonParse::skip_value() {
  std::vector<char> open;  // the brackets around the value being skipped
  for (;;) {
    skip_ws();
    if (p_ == end_) return eof("EOF while parsing a value");
    switch (*p_) {
      case 'n':
        if (!skip_literal("ull")) return false;
        break;
      case 't':
        if (!skip_literal("rue")) return false;
        break;
      case 'f':
        if (!skip_literal("alse")) return false;
        break;
      case '"':
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        open.push_back(*p_ == '[' ? ']' : '}');
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == open.back()) break;  // empty: closed below
        if (open.back() == '}' && !skip_key()) return false;
        continue;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          if (!skip_number()) return false;
          break;
        }
        return fail("expected value");
    }
    // After a value: close what ends here, then go on after a comma.
    for (;;) {
      if (open.empty()) return true;
      skip_ws();
      if (p_ == end_) return eof(open.back() == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (*p_ == open.back()) {
        ++p_;
        open.pop_back();
        continue;
      }
      if (*p_ != ',') return fail(open.back() == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
      ++p_;
      if (open.back() == '}' && !skip_key()) return false;
      break;
    }
  }
}

bool JsonParse::skip_key() {
  skip_ws();
  if (p_ == end_) return eof("EOF while parsing an object");
  if (*p_ != '"') return fail("key must be a string");
  if (!skip_string()) return false;
  skip_ws();
  if (p_ == end_) return eof("EOF while parsing an object");
  if (*p_ != ':') return fail("expected `:`");
  ++p_;
  return true;
}

JsonReader::JsonReader(std::string_view text, JsonReadOptions options)
    : Reader(Format::Json),
      begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      line_start_(text.data()),
      options_(options) {}

Position JsonReader::pos_at(const char* at) const { return position_through(begin_, end_, line_start_, line_, at); }

Position JsonReader::consumed() const {
  // The column of the last character consumed: the count of characters read on
  // its line (0 right after a line feed).
  return {line_, static_cast<std::uint32_t>(p_ - line_start_), static_cast<std::uint64_t>(p_ - begin_)};
}

Error JsonReader::syntax(const char* at, const char* message) const { return Error(message, pos_at(at)); }

Error JsonReader::eof(const char* message) const {
  Position at = pos_at(end_);
  at.column -= 1;
  return Error(message, at);
}

void JsonReader::skip_ws_slow() {
  while (p_ != end_ && is_ws(*p_)) {
    if (*p_ == '\n') {
      ++line_;
      line_start_ = p_ + 1;
    }
    ++p_;
  }
}

std::expected<void, Error> JsonReader::enter() {
  if (++depth_ >= options_.depth_limit) return std::unexpected(syntax(p_, "recursion limit exceeded"));
  return {};
}

std::expected<Next, Error> JsonReader::peek() {
  skip_ws();
  if (p_ == end_) return std::unexpected(eof("EOF while parsing a value"));
  switch (*p_) {
    case '"': return Next::Text;
    case '[': return Next::Seq;
    case '{': return Next::Map;
    case 't':
    case 'f': return Next::Bool;
    case 'n': return Next::Null;
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return Next::Number;
      return std::unexpected(syntax(p_, "expected value"));
  }
}

std::expected<const Value*, Error> JsonReader::scalar() {
  auto kind = KVQ_TRY(peek());
  if (kind == Next::Seq || kind == Next::Map) {
    // Judged at its opening bracket, before it is consumed.
    current_ = kind == Next::Seq ? Value::array() : Value::map();
  } else {
    JsonParse scan(*this);
    if (!scan.scalar(current_, scratch_)) return std::unexpected(scan.take_error());
  }
  current_.origin = Format::Json;
  cx_.set_place(consumed());
  return &current_;
}

std::expected<Opened, Error> JsonReader::open() {
  skip_ws();
  KVQ_TRY(enter());
  frames_.push_back({*p_ == '[' ? ']' : '}', true});
  ++p_;
  return Opened{};
}

std::expected<bool, Error> JsonReader::next() {
  Frame& f = frames_.back();
  const bool array = f.close == ']';
  skip_ws();
  if (p_ == end_) return std::unexpected(eof(array ? "EOF while parsing a list" : "EOF while parsing an object"));
  if (*p_ == f.close) return false;
  if (f.first) {
    f.first = false;
  } else {
    if (*p_ != ',') return std::unexpected(syntax(p_, array ? "expected `,` or `]`" : "expected `,` or `}`"));
    ++p_;
    skip_ws();
    if (p_ == end_) return std::unexpected(eof("EOF while parsing a value"));
    if (*p_ == f.close) return std::unexpected(syntax(p_, "trailing comma"));
  }
  if (!array && *p_ != '"') return std::unexpected(syntax(p_, "key must be a string"));
  return true;
}

std::expected<bool, Error> JsonReader::next_variant() {
  KVQ_TRY(peek());  // "EOF while parsing a value", or "expected value" (a closing brace included)
  frames_.back().first = false;
  return true;
}

std::expected<void, Error> JsonReader::map_value() {
  skip_ws();
  if (p_ == end_) return std::unexpected(eof("EOF while parsing an object"));
  if (*p_ != ':') return std::unexpected(syntax(p_, "expected `:`"));
  ++p_;
  return {};
}

std::expected<void, Error> JsonReader::close() {
  const bool array = frames_.back().close == ']';
  skip_ws();
  if (p_ == end_) return std::unexpected(eof(array ? "EOF while parsing a list" : "EOF while parsing an object"));
  if (*p_ == frames_.back().close) {
    ++p_;
    --depth_;
    frames_.pop_back();
    return {};
  }
  if (*p_ == ',') {
    if (!array) return std::unexpected(syntax(p_, "trailing comma"));
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == ']') return std::unexpected(syntax(p_, "trailing comma"));
    if (p_ == end_) return std::unexpected(eof("trailing characters"));
  }
  return std::unexpected(syntax(p_, "trailing characters"));
}

std::expected<void, Error> JsonReader::close_fixed(std::size_t) { return close(); }

std::expected<void, Error> JsonReader::close_single() {
  skip_ws();
  if (p_ == end_) return std::unexpected(Error("EOF while parsing an object", consumed()));
  if (*p_ != '}') return std::unexpected(Error("expected value", consumed()));
  ++p_;
  --depth_;
  frames_.pop_back();
  return {};
}

std::expected<Value, Error> JsonReader::value() {
  JsonParse scan(*this);
  return scan.whole();
}

std::expected<Value, Error> JsonReader::document() {
  JsonParse scan(*this);
  return scan.document();
}

std::expected<void, Error> JsonReader::skip() {
  JsonParse scan(*this);
  if (!scan.skip_value()) return std::unexpected(scan.take_error());
  return {};
}

Error JsonReader::fail(Error e) {
  if (e.position()) return e;
  // Give up as the text's reader would: past white space and the bracket that
  // closes the innermost container, when it follows.
  skip_ws();
  if (!frames_.empty() && p_ != end_ && *p_ == frames_.back().close) ++p_;
  return e.with_position(consumed());
}

Error JsonReader::fail_next(Error e) {
  if (e.position()) return e;
  skip_ws();
  if (p_ == end_) return eof(e.message().c_str());
  return e.with_position(pos_at(p_));
}

std::expected<void, Error> JsonReader::finish() {
  skip_ws();
  if (p_ != end_) return std::unexpected(syntax(p_, "trailing characters"));
  return {};
}

std::expected<Value, Error> read_json(std::string_view text, JsonReadOptions options) {
  JsonReader r(text, options);
  auto v = r.document();
  if (v) {
    if (auto end = r.finish(); !end) v = std::unexpected(std::move(end.error()));
  }
  return v;
}

}  // namespace kvq::serial

// Reading and printing decimals.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>

#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/detail/decimal_wide.hpp"

namespace kvq::decimal {

namespace {

DecimalError invalid(const char* what) { return DecimalError::message(std::string("Invalid decimal: ") + what); }
DecimalError failed_to_parse() { return DecimalError::message("Failed to parse"); }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// 10^0 … 10^19, the powers a 64-bit chunk of digits is scaled by.
constexpr auto kPow10U64 = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();
constexpr unsigned kChunkDigits = 19;  // 10^19 - 1 is the widest run of nines a u64 holds

// A mantissa of at most 28 digits fits 96 bits and needs at most 28 places, so
// the first 28 digits can neither overflow nor call for rounding.
constexpr unsigned kSafeDigits = 28;

// Whether mantissa * 10 + digit stays within 96 bits.
constexpr bool appendable(u128 mantissa, unsigned digit) noexcept {
  constexpr u128 head = Decimal::kMaxMantissa / 10;
  constexpr unsigned last = unsigned(Decimal::kMaxMantissa % 10);
  return mantissa < head || (mantissa == head && digit <= last);
}

// Eight characters from p, the first in the lowest byte.
std::uint64_t load_eight(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Up to eight characters of text from i, the first in the lowest byte, zero bytes
// past the end. Never reads outside the text, and never through a partly written
// stack word (a narrow store followed by a wide load stalls).
std::uint64_t load_up_to_eight(std::string_view text, std::size_t i) noexcept {
  const std::size_t available = text.size() - i;
  if (available >= 8) return load_eight(text.data() + i);
  if (text.size() >= 8) return load_eight(text.data() + text.size() - 8) >> (8 * (8 - available));
  std::uint64_t word = 0;
  for (std::size_t k = text.size(); k-- > i;) word = word << 8 | static_cast<unsigned char>(text[k]);
  return word;
}

// Eight characters at once: their digit values (bytes 0..9 where the character is
// a digit) and how many of them, from the first, are digits.
struct DigitRun {
  std::uint64_t values;
  unsigned length;
};
DigitRun leading_digits(std::uint64_t word) noexcept {
  constexpr std::uint64_t kZeros = 0x3030303030303030, kHigh = 0x8080808080808080;
  const std::uint64_t values = word ^ kZeros;
  // A byte's top bit is set when its value is above 9; a carry out of a byte
  // that is no digit can only mark later bytes, which the count never reaches.
  const std::uint64_t not_digit = ((values + 0x7676767676767676) | values) & kHigh;
  const unsigned length = not_digit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
  return {values, length};
}

// The number written by the first `count` (1..8) digit values of a run.
std::uint64_t run_value(std::uint64_t values, unsigned count) noexcept {
  // Shift the digits to the top bytes: zeros in front keep the value.
  std::uint64_t v = values << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;    // pairs of digits
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;  // groups of four
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

struct PlainState {
  u128 mantissa = 0;
  unsigned scale = 0;
  bool point = false;
  bool any_digit = false;
};

// The leading run of digits and one point, up to the 28th digit, read eight
// characters at a time. Returns where it stopped: the first other character, a
// second point or a 29th digit, all left to the character-by-character rules.
std::size_t read_safe_run(std::string_view text, std::size_t i, PlainState& state) noexcept {
  unsigned digits = 0;
  while (i < text.size()) {
    const DigitRun run = leading_digits(load_up_to_eight(text, i));
    const unsigned take = std::min(run.length, kSafeDigits - digits);
    if (take > 0) {
      state.mantissa = state.mantissa * kPow10U64[take] + run_value(run.values, take);
      digits += take;
      state.scale += state.point ? take : 0;
      i += take;
      if (take == 8) continue;
      if (take < run.length) break;
    }
    if (i == text.size() || text[i] != '.' || state.point) break;
    state.point = true;
    ++i;
  }
  state.any_digit = digits > 0;
  return i;
}

// The plain form: [+-] digits with one optional point; "_" separates digits.
std::expected<Decimal, DecimalError> parse_plain(std::string_view text) {
  if (text.empty()) return std::unexpected(invalid("empty"));
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  PlainState state;
  i = read_safe_run(text, i, state);
  u128 mantissa = state.mantissa;
  unsigned scale = state.scale;
  bool point = state.point, any_digit = state.any_digit, rounded = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      any_digit = true;
      if (rounded) continue;  // digits past the kept precision were already rounded in
      const unsigned digit = static_cast<unsigned>(c - '0');
      const bool mantissa_overflows = !appendable(mantissa, digit);
      if (!point) {
        if (mantissa_overflows) return std::unexpected(invalid("overflow from too many digits"));
        mantissa = mantissa * 10 + digit;
      } else if (scale + 1 > Decimal::kMaxScale || mantissa_overflows) {
        // Too precise to keep: round at this digit, half away from zero.
        rounded = true;
        if (digit >= 5) {
          if (mantissa + 1 <= Decimal::kMaxMantissa) {
            ++mantissa;
          } else if (scale == 0) {
            return std::unexpected(invalid("overflow from mantissa after rounding"));
          } else {
            const u128 up = mantissa + 1;
            mantissa = up / 10 + (up % 10 >= 5 ? 1 : 0);
            --scale;
          }
        }
      } else {
        mantissa = mantissa * 10 + digit;
        ++scale;
      }
    } else if (c == '.') {
      if (point) return std::unexpected(invalid("two decimal points"));
      point = true;
    } else if (c == '_') {
      if (!any_digit) return std::unexpected(invalid("must start lead with a number"));
    } else {
      return std::unexpected(invalid("unknown character"));
    }
  }
  if (!any_digit) return std::unexpected(invalid("no digits found"));
  return Decimal::from_parts(mantissa, scale, negative);
}

std::optional<std::uint64_t> parse_exponent(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The scientific form: a plain mantissa, "e" or "E", a signed exponent.
std::expected<Decimal, DecimalError> parse_scientific(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::unexpected(failed_to_parse());
  auto base = parse_plain(text.substr(0, e));
  if (!base) return base;
  std::string_view exponent_text = text.substr(e + 1);
  const bool negative_exponent = exponent_text.starts_with('-');
  if (negative_exponent) exponent_text.remove_prefix(1);
  const auto exponent = parse_exponent(exponent_text);
  if (!exponent) return std::unexpected(failed_to_parse());
  const std::uint64_t scale = base->scale();
  if (negative_exponent) {
    if (*exponent > Decimal::kMaxScale) return std::unexpected(DecimalError::scale_exceeds(*exponent));
    if (scale + *exponent > Decimal::kMaxScale) return std::unexpected(DecimalError::scale_exceeds(scale + *exponent));
    return Decimal::from_parts(base->mantissa(), unsigned(scale + *exponent), base->is_negative());
  }
  if (*exponent <= scale)
    return Decimal::from_parts(base->mantissa(), unsigned(scale - *exponent), base->is_negative());
  if (*exponent > Decimal::kMaxScale) return std::unexpected(DecimalError::scale_exceeds(*exponent));
  const unsigned shift = unsigned(*exponent - scale);
  const u128 m = base->mantissa();
  if (m > Decimal::kMaxMantissa / detail::kPow10[shift]) return std::unexpected(DecimalError::exceeds_maximum());
  return Decimal::from_parts(m * detail::kPow10[shift], 0, base->is_negative()).normalized();
}

bool is_nan_text(std::string_view text) noexcept {
  if (text.size() != 3) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  return lower(text[0]) == 'n' && lower(text[1]) == 'a' && lower(text[2]) == 'n';
}

// "00", "01", … "99": printing takes two digits per division.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The digits of v, without leading zeros ("0" for 0), ending just before `end`;
// returns the first.
char* write_digits_backwards(char* end, std::uint64_t v) noexcept {
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[pair], 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[static_cast<std::size_t>(v) * 2], 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

}  // namespace

std::expected<Decimal, DecimalError> decimal_parse(std::string_view text) {
  auto plain = parse_plain(text);
  if (plain) return plain;
  return parse_scientific(text);
}

std::expected<Decimal, DecimalError> Decimal::from_str(std::string_view text) {
  if (is_nan_text(text)) return Decimal::nan();
  auto first = decimal_parse(text);
  if (first) return first;
  std::string without_separators(text);
  std::erase(without_separators, '_');
  return decimal_parse(without_separators);
}

std::string Decimal::to_string() const {
  if (is_nan()) return "NaN";
  // Sign, at most 29 digits (or the zeros that give 28 places one integer digit),
  // and the point.
  char buffer[32];
  char* const end = buffer + sizeof buffer;
  char* first;
  if (hi_ == 0) {
    first = write_digits_backwards(end, lo_);
  } else {
    // Below 2^96 < 10^29: ten leading digits at most, then 19 more.
    const u128 m = mantissa();
    const auto high = static_cast<std::uint64_t>(m / kPow10U64[kChunkDigits]);
    const auto low = static_cast<std::uint64_t>(m - u128{high} * kPow10U64[kChunkDigits]);
    first = write_digits_backwards(end, low);
    while (end - first < std::ptrdiff_t{kChunkDigits}) *--first = '0';
    first = write_digits_backwards(first, high);
  }
  const std::ptrdiff_t scale = scale_;
  while (end - first <= scale) *--first = '0';  // at least one integer digit
  if (scale > 0) {
    char* const point = end - scale - 1;
    std::memmove(first - 1, first, static_cast<std::size_t>(point - first + 1));
    *point = '.';
    --first;
  }
  if (is_negative()) *--first = '-';
  return std::string(first, end);
}

std::string Decimal::debug_string() const { return is_nan() ? "NaN" : "Normal(" + to_string() + ")"; }

}  // namespace kvq::decimal

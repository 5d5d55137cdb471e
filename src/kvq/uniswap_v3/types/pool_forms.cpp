/*
 * Converts fixed-width integers, block numbers and UTC times between document values and C++
 * values. The `detail` functions work at full width, 256 bits unsigned and 128 bits signed, and
 * check the requested bit count before the templates of the header narrow the result. A value that
 * does not parse or fit comes back as an empty optional, which the calling form turns into an
 * error placed at that value.
 */
#include "kvq/uniswap_v3/types/pool_forms.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kvq::uniswap_v3::forms::detail {

using wideint::U256;

namespace {

// Empty text is refused too, so a lone "-" fails in `signed_of` once its sign is removed.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The width test comes first so that no shift by 256 or more is made.
bool fits(const U256& x, unsigned bits) { return bits >= 256 || (x >> bits).is_zero(); }

}  // namespace

std::optional<U256> unsigned_of(const serial::Value& v, unsigned bits) {
  std::optional<U256> x;
  if (v.kind() == serial::Kind::Bytes) {
    const std::string_view bytes = v.as_text();
    // Bytes must have the exact width: 20 of them for 160 bits, with no shorter form accepted.
    if (bytes.size() != bits / 8) return std::nullopt;
    U256 value;
    for (char c : bytes) value = (value << 8) | U256(static_cast<std::uint8_t>(c));
    x = value;
  } else if (v.kind() == serial::Kind::UInt) {
    x = U256::from_u128(v.as_uint());
  } else if (v.is_text()) {
    const std::string_view text = v.as_text();
    const bool hex = text.starts_with("0x");
    // At most 66 characters: the prefix and the 64 hex digits that fill 256 bits. Decimal text has
    // no length limit here and depends on the parse; a failed parse leaves `x` empty.
    if (hex ? text.size() > 2 && text.size() <= 66 : all_digits(text)) x = U256::from_string(text);
  }
  if (!x || !fits(*x, bits)) return std::nullopt;
  return x;
}

std::optional<wideint::i128> signed_of(const serial::Value& v, unsigned bits) {
  const auto max = static_cast<wideint::i128>((wideint::u128{1} << (bits - 1)) - 1);
  // Computed from `max` because negating the minimum would overflow at 128 bits. For 8 bits the
  // range is -128 to 127.
  const wideint::i128 min = -max - 1;
  std::optional<wideint::i128> x;
  if (v.kind() == serial::Kind::NegInt) {
    x = v.as_negint();
  } else if (v.kind() == serial::Kind::UInt) {
    // Compared while still unsigned, since a value above the signed maximum must not reach the
    // cast.
    if (v.as_uint() <= static_cast<wideint::u128>(max)) x = static_cast<wideint::i128>(v.as_uint());
  } else if (v.is_text()) {
    std::string_view text = v.as_text();
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    auto magnitude = U256::from_string(text);
    // A negative number may have a magnitude one larger: for 8 bits "-128" passes and "128" does
    // not.
    const U256 limit = U256::from_u128(static_cast<wideint::u128>(max)) + U256(negative ? 1 : 0);
    if (!magnitude || *magnitude > limit) return std::nullopt;
    const wideint::u128 m = magnitude->low128();
    // Negated as unsigned, because a magnitude of 2^127 has no positive `i128` to negate.
    x = negative ? static_cast<wideint::i128>(wideint::u128{0} - m) : static_cast<wideint::i128>(m);
  }
  if (!x || *x < min || *x > max) return std::nullopt;
  return x;
}

serial::Value unsigned_value(const U256& x, unsigned bits, const serial::WriteContext& w) {
  if (w.human_readable) return serial::Value::text("0x" + wideint::to_hex(x));
  std::string bytes(bits / 8, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Most significant byte first, matching the loop in `unsigned_of`: with 20 bytes, byte 0 takes
    // a shift of 152 and byte 19 a shift of 0.
    const auto shift = static_cast<unsigned>(8 * (bytes.size() - 1 - i));
    bytes[i] = static_cast<char>((x >> shift).low64() & 0xFF);
  }
  return serial::Value::bytes(bytes);
}

std::string signed_text(wideint::i128 x) {
  const bool negative = x < 0;
  // The unsigned subtraction also gives the right magnitude for the lowest `i128`, where `-x`
  // would overflow.
  const wideint::u128 magnitude =
      negative ? wideint::u128{0} - static_cast<wideint::u128>(x) : static_cast<wideint::u128>(x);
  return (negative ? "-" : "") + wideint::to_string(U256::from_u128(magnitude));
}

std::string expectation(std::string_view kind, unsigned bits) { return fmt::format("{} {}-bit integer", kind, bits); }

serial::Step read_tuple(serial::Reader& r, std::string_view name, std::size_t count,
                        FunctionRef<serial::Step(serial::Reader&, std::size_t)> each) {
  return serial::read_fixed(
      r,
      [&](bool length) {
        return length ? fmt::format("tuple struct {} with {} element{}", name, count, count == 1 ? "" : "s")
                      : fmt::format("tuple struct {}", name);
      },
      count, each);
}

}  // namespace kvq::uniswap_v3::forms::detail

namespace kvq::uniswap_v3::forms {

std::expected<std::uint64_t, serial::Error> BlockNumber::read(serial::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Anything but a sequence is read as the bare integer, so a wrong type is reported by
  // `read_unsigned` and not as a bad tuple.
  if (*kind != serial::Next::Seq) {
    auto x = serial::read_unsigned(r, UINT64_MAX, "u64");
    if (!x) return std::unexpected(std::move(x.error()));
    return static_cast<std::uint64_t>(*x);
  }
  std::uint64_t out = 0;
  auto done = detail::read_tuple(r, "BlockNumber", 1, [&](serial::Reader& er, std::size_t) -> serial::Step {
    auto x = serial::read_unsigned(er, UINT64_MAX, "u64");
    if (!x) return std::unexpected(std::move(x.error()));
    out = static_cast<std::uint64_t>(*x);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<sim::UtcTime, serial::Error> Rfc3339::read(serial::Reader& r) {
  auto found = r.text_scalar();
  if (!found) return std::unexpected(std::move(found.error()));
  const serial::Value& v = **found;
  // Two distinct errors: a value that is not text is an invalid type, while text that does not
  // parse is an invalid value.
  if (!v.is_text()) return std::unexpected(r.at(r.invalid_type(v, "an RFC 3339 date-time"), v));
  auto t = sim::parse_rfc3339(v.as_text());
  if (!t) return std::unexpected(r.at(r.invalid_value(v, "an RFC 3339 date-time"), v));
  return *t;
}

serial::Value Rfc3339::write(sim::UtcTime x, const serial::WriteContext&) {
  return serial::Value::text(sim::to_rfc3339(x));
}

}  // namespace kvq::uniswap_v3::forms

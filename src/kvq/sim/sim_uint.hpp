#pragma once
// SimUint: an unsigned integer of a fixed bit width as documents and pool payloads
// write it: a number, or text with a radix prefix, "_" separators and a decimal
// exponent. Written as "0x" and lower-case hexadecimal digits ("0x0" for zero), or
// in a binary format as its big-endian bytes.
#include <expected>
#include <string_view>

#include "kvq/serial/codec.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::sim {

template <unsigned Bits>
struct SimUintHeld;
template <>
struct SimUintHeld<128> {
  using type = wideint::u128;
};
template <>
struct SimUintHeld<160> {
  using type = wideint::U160;
};

template <unsigned Bits>
struct SimUint {
  using Held = typename SimUintHeld<Bits>::type;
  Held value{};
  friend bool operator==(const SimUint&, const SimUint&) = default;
};

using SimUint128 = SimUint<128>;  // liquidity and token amounts
using SimUint160 = SimUint<160>;  // square-root price limits

}  // namespace kvq::sim

namespace kvq::serial {

template <unsigned Bits>
struct Codec<sim::SimUint<Bits>> {
  static std::expected<sim::SimUint<Bits>, Error> read(Reader& r);
  static Value write(const sim::SimUint<Bits>& x, const WriteContext& w);
  // Definition "SimUint<Bits>": a number of at least 0, or text of the accepted form.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial

#pragma once
// SimInt: a signed integer of a fixed bit width as documents and pool payloads write
// it: a number, or text with an optional sign, a radix prefix, "_" separators and a
// decimal exponent. Written as signed decimal text in every format.
#include <expected>

#include "kvq/serial/codec.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"

namespace kvq::sim {

template <unsigned Bits>
struct SimIntHeld;
template <>
struct SimIntHeld<24> {
  using type = wideint::I24;
};
template <>
struct SimIntHeld<256> {
  using type = wideint::I256;
};

template <unsigned Bits>
struct SimInt {
  using Held = typename SimIntHeld<Bits>::type;
  Held value{};
  friend bool operator==(const SimInt&, const SimInt&) = default;
};

using SimInt24 = SimInt<24>;    // ticks
using SimInt256 = SimInt<256>;  // swap amounts

}  // namespace kvq::sim

namespace kvq::serial {

template <unsigned Bits>
struct Codec<sim::SimInt<Bits>> {
  static std::expected<sim::SimInt<Bits>, Error> read(Reader& r);
  static Value write(const sim::SimInt<Bits>& x, const WriteContext& w);
  // Definition "SimInt<Bits>": an integer, or text of the accepted form.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial

#pragma once
// Names of the document forms of the pool's numbers and containers, for the record
// descriptions; the forms themselves are in pool_forms.hpp.
namespace kvq::uniswap_v3::forms {

// An unsigned number of `Bits` bits: "0x" and lower-case hex digits without leading
// zeros in text formats, the big-endian bytes of the full width in MessagePack.
template <class T, unsigned Bits>
struct Uint;
// A signed number of `Bits` bits: its decimal text in every format.
template <class T, unsigned Bits>
struct Int;
// An integer map key: decimal text in text formats, an integer in MessagePack.
template <class T>
struct IntKey;
// A `Pair`, as a two-element sequence of values in the form `Elem`.
template <class Elem>
struct PairOf;
// A map with keys in the form `Key` and values in the form `Value`, written in the
// map's own iteration order.
template <class Map, class Key, class Value>
struct MapOf;
// A block number: the bare integer, or a one-element sequence holding it.
struct BlockNumber;
// A UTC instant as RFC 3339 text.
struct Rfc3339;

}  // namespace kvq::uniswap_v3::forms

#pragma once
// Document forms of whitelists and positions: a whitelist as the sequence of its
// symbols (also accepted wrapped in a one-element sequence), a position as
// [n, null], a pair as {"base": position, "quote": position}.
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<fields::Whitelist> {
  static std::expected<fields::Whitelist, Error> read(Reader& r);
  static Value write(const fields::Whitelist& x, const WriteContext& w);
};

template <>
struct Codec<fields::WhitelistIndex> {
  static std::expected<fields::WhitelistIndex, Error> read(Reader& r);
  static Value write(const fields::WhitelistIndex& x, const WriteContext& w);
};

template <>
struct Codec<fields::TokenIdPair> : DeclaredRecord<fields::TokenIdPair> {};

}  // namespace kvq::serial

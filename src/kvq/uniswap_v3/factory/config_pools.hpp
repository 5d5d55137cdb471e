#pragma once
// The pool list of a protocol's configuration entry: {"pools": [...]}, other keys
// skipped, an absent list empty. Each pool is one flat object: "pool_name" (an
// identifier, or an address when it begins with "0x") and, beside it, the keys of
// the pool's body, which the body reads as its own map (whether it refuses keys it
// does not know is the body's rule). A pool is read from a map only.
//
// Each body type's codec is defined where the body is (KVQ_SERIAL_RECORD_READ_WRITE
// of Pool<Body> and Pools<Body>); the descriptions below serve every body.
#include <vector>

#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/record_desc.hpp"

namespace kvq::uniswap_v3 {

template <class T>
struct Pool {
  core::IdentifierOrAddr pool_name;
  T data;
  friend bool operator==(const Pool&, const Pool&) = default;
};

template <class T>
struct Pools {
  std::vector<Pool<T>> pools;
  friend bool operator==(const Pools&, const Pools&) = default;
};

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <class T>
struct Description<uniswap_v3::Pool<T>> {
  using P = uniswap_v3::Pool<T>;
  static constexpr auto value =
      record<P>("Pool", field("pool_name", &P::pool_name).expecting("the pool's name", TextShape::NameOrAddress),
                flatten(&P::data));
};

template <class T>
struct Description<uniswap_v3::Pools<T>> {
  using P = uniswap_v3::Pools<T>;
  static constexpr auto value = record<P>("Pools", field("pools", &P::pools, Presence::Default));
};

template <class T>
struct Codec<uniswap_v3::Pool<T>> : DeclaredRecord<uniswap_v3::Pool<T>> {};
template <class T>
struct Codec<uniswap_v3::Pools<T>> : DeclaredRecord<uniswap_v3::Pools<T>> {};

}  // namespace kvq::serial

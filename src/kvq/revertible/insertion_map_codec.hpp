#pragma once
// Document form of an insertion-ordered map: a map in iteration order (text keys make a
// JSON object; other keys are written as [key, value] pairs), read from either form,
// a later duplicate key replacing the earlier one.
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <class K, class V, class H, class E>
struct Codec<revertible::InsertionMap<K, V, H, E>> : MapCodec<revertible::InsertionMap<K, V, H, E>> {};

}  // namespace kvq::serial

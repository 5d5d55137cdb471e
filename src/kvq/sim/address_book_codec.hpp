#pragma once
// JSON form of the address book, inside the shared state's document:
// {"agent_addrs": {name: "0x…"}, "wallets": {"0x…": wallet}}; read from an object or a
// two-element array.
#include "kvq/engine/address_book.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<engine::AddressBook> : DeclaredRecord<engine::AddressBook> {};

}  // namespace kvq::serial

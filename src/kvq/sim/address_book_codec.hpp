#pragma once
// JSON form of the address book, inside the shared state's document:
// {"agent_addrs": {name: "0x…"}, "wallets": {"0x…": wallet}}; read from an object or a
// two-element array.
#include "kvq/serial/codec.hpp"
#include "kvq/sim/address_book.hpp"

namespace kvq::serial {

template <>
struct Codec<sim::AddressBook> : DeclaredRecord<sim::AddressBook> {};

}  // namespace kvq::serial

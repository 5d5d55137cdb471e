#pragma once
// Document form of a 20-byte address: written as "0x" and 40 lower-case hexadecimal
// digits (in MessagePack as the 20 raw bytes); read from 40 digits of either case, with
// or without "0x", or from exactly 20 bytes: a byte string or an array of integers 0..255.
#include "kvq/core/eth_address.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<core::EthAddr> {
  static std::expected<core::EthAddr, Error> read(Reader& r);
  static Value write(const core::EthAddr& x, const WriteContext& w);
};

}  // namespace kvq::serial

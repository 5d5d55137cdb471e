#pragma once
// ConfigEthAddr: the 20-byte address as configuration documents and pool payloads
// write it. Read from 40 hexadecimal digits of either case, with or without "0x",
// from 20 integers 0..255, or from a byte string of exactly 20 bytes; written as
// "0x" and 40 lower-case digits, or in a binary format as its 20 bytes.
#include <expected>

#include "kvq/core/eth_address.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::sim {

struct ConfigEthAddr {
  core::EthAddr addr;
  friend bool operator==(const ConfigEthAddr&, const ConfigEthAddr&) = default;
};

}  // namespace kvq::sim

namespace kvq::serial {

// Definition "EthAddr": {"type": "string"}.
template <>
struct Codec<sim::ConfigEthAddr> {
  static std::expected<sim::ConfigEthAddr, Error> read(Reader& r);
  static Value write(const sim::ConfigEthAddr& x, const WriteContext& w);
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial

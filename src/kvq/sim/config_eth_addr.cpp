/*
 * Reads, writes and describes a configuration address, taking byte strings itself, with its own
 * length error, and leaving other input to the plain address codec.
 */
#include "kvq/sim/config_eth_addr.hpp"

#include <algorithm>

#include "kvq/base/try.hpp"
#include "kvq/serial/schema.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::serial {

std::expected<sim::ConfigEthAddr, Error> Codec<sim::ConfigEthAddr>::read(Reader& r) {
  // Peeking does not consume the value, so the address codec below can still read it from its
  // start.
  if (KVQ_TRY(r.peek()) == Next::Bytes) {
    auto found = KVQ_TRY(r.scalar());
    const std::string_view bytes = found->as_text();
    core::EthAddr::Bytes out{};
    // The length must be checked before the copy, because the output has room for exactly 20
    // bytes: 21 would run past its end.
    if (bytes.size() != out.size())
      return std::unexpected(r.at(errors::custom("could not convert slice to array"), *found));
    std::ranges::transform(bytes, out.begin(), [](char c) { return static_cast<std::uint8_t>(c); });
    return sim::ConfigEthAddr{core::EthAddr(out)};
  }
  return sim::ConfigEthAddr{KVQ_TRY(Codec<core::EthAddr>::read(r))};
}

Value Codec<sim::ConfigEthAddr>::write(const sim::ConfigEthAddr& x, const WriteContext& w) {
  if (w.human_readable) return Value::text(x.addr.to_string());
  const auto& bytes = x.addr.bytes();
  return Value::bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Value Codec<sim::ConfigEthAddr>::schema(SchemaGenerator& g) {
  return g.definition_reference("EthAddr", "simulator::config::eth::EthAddr", [](SchemaGenerator&) {
    Value out = Value::object();
    out.insert("type", Value::text("string"));
    return out;
  });
}

}  // namespace kvq::serial

// Pool-call inputs from outside. The first byte chooses: even, the rest is a raw call
// input for the pool ABI decoder, which never reads past it and whose decoded
// arguments the typed-call reader always accepts; odd, the rest is JSON read as a
// typed pool call, which ends in a call or one error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/utf8.hpp"

namespace {

namespace md = kvq::market_data;
namespace ks = kvq::serial;

void decode(const md::UniswapV3AbiDecoder& decoder, std::string_view input) {
  auto call = decoder.decode_call(input);
  if (!call) {
    if (call.error().empty()) std::abort();
    return;
  }
  ks::Value typed = ks::Value::object();
  typed.insert("name", ks::Value::text(to_string(call->kind)));
  typed.insert("data", std::move(call->arguments));
  auto read = md::UniswapV3PoolCall::from_json_value(std::move(typed));
  if (!read || read->call.index() != static_cast<std::size_t>(call->kind == md::UniswapV3PoolCallKind::Mint   ? 0
                                                              : call->kind == md::UniswapV3PoolCallKind::Burn ? 1
                                                              : call->kind == md::UniswapV3PoolCallKind::Swap ? 2
                                                                                                              : 3))
    std::abort();
}

void read_call(std::string_view json) {
  auto value = ks::read_json(ks::utf8_lossy(json), {.sort_objects = true});
  if (!value) return;
  auto call = md::UniswapV3PoolCall::from_json_value(std::move(*value));
  if (!call && call.error().text().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto decoder = md::UniswapV3AbiDecoder::create();
  if (!decoder) std::abort();
  if (size == 0) return 0;
  // A copy of exactly the input's bytes, so that a read past them is caught.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    decode(*decoder, rest);
  else
    read_call(rest);
  return 0;
}

// Cache files from outside: the header check, then the payload decoded as each of a
// spread of result types (nested JSON call data, 256-bit values, big integers,
// optional lists). A decoded result must encode again in both formats and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"

namespace {

using namespace kvq::market_data;

template <class T>
void decode_as(CacheFormat format, std::string_view payload) {
  auto value = decode_cache_payload<T>(format, payload);
  if (!value) {
    if (value.error().to_string().empty()) std::abort();
    return;
  }
  for (auto again : {CacheFormat::JSON, CacheFormat::MessagePack}) {
    auto bytes = encode_cache_payload(*value, again);
    if (!bytes) std::abort();
    if (!decode_cache_payload<T>(again, *bytes)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = parse_cache_header("c()", std::string(reinterpret_cast<const char*>(data), size));
  if (!file) {
    if (file.error().to_string().empty()) std::abort();
    return 0;
  }
  decode_as<cached::BlocksFromIntervalResult>(file->format, file->payload());
  decode_as<cached::TokenInfoResult>(file->format, file->payload());
  decode_as<cached::UniswapV3PoolCallsResult>(file->format, file->payload());
  decode_as<cached::UniswapV3PoolLiquidityPositionsResult>(file->format, file->payload());
  decode_as<cached::CompoundV2MarketCallsResult>(file->format, file->payload());
  decode_as<cached::UniswapV3PoolSlot0DataResult>(file->format, file->payload());
  decode_as<cached::UniswapV3PoolExchangeRateResult>(file->format, file->payload());
  decode_as<cached::CompoundV2MarketBorrowIndexResult>(file->format, file->payload());
  decode_as<cached::CompoundV2MarketSnapshotResult>(file->format, file->payload());
  decode_as<cached::CompoundV2GlobalsResult>(file->format, file->payload());
  decode_as<cached::CompoundV2MarketListResult>(file->format, file->payload());
  return 0;
}

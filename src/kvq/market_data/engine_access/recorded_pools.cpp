/*
 * Builds the message that names the pools a recorded cache does hold when the one asked for is not
 * among them. The entries of the pool-information query are listed, each is read back, and its
 * address is taken from the recorded call text while symbols and fee tier come from the answer.
 */
#include "kvq/market_data/engine_access/recorded_pools.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string_view>
#include <vector>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/recorded_entries.hpp"

namespace kvq::market_data {
namespace {

// The pool a recorded call asked of, from its call text
// ("uniswap_v3_pool_info(contract = Asset { address: 0x… })"), as the chain writes it.
std::string asked_pool(std::string_view call) {
  constexpr std::string_view kAddress = "address: ";
  const std::size_t at = call.find(kAddress);
  if (at == std::string_view::npos) return std::string(call);
  // 42 characters are "0x" and the 40 hex digits of a 20-byte address. Text that does not parse as
  // an address is shown as the whole call instead.
  const auto address = core::EthAddress::from_str(call.substr(at + kAddress.size(), 42));
  return address ? address->to_bytes().checksummed() : std::string(call);
}

// "0x… (USDC/WETH, fee tier 0.05 %)", the fee tier as market data gives it, in percent.
std::string recorded_pool_text(std::string_view call, const UniswapV3PoolInfo& info) {
  // A pool recorded without a symbol shows "?" in its place.
  return fmt::format("{} ({}/{}, fee tier {} %)", asked_pool(call), info.token0_symbol.value_or("?"),
                     info.token1_symbol.value_or("?"), info.fee_tier.to_string());
}

}  // namespace

std::optional<std::string> recorded_pools_note(const CacheLoggerSettings& settings, const core::EthAddr& pool) {
  const auto arguments = cached::uniswap_v3_pool_info(Asset{pool});
  if (!arguments) return std::nullopt;
  const auto entries = entries_beside_missing(settings, cached::kUniswapV3PoolInfo, *arguments);
  if (!entries) return std::nullopt;
  std::vector<std::string> held;
  for (const RecordedEntry& entry : *entries) {
    auto info = read_cache_file<cached::UniswapV3PoolInfoResult>(entry.call, entry.file.string());
    // An entry that cannot be read, or whose recorded answer is that there is no pool information,
    // is left out; if that leaves nothing, the message says the cache holds no pool.
    if (info && *info) held.push_back(recorded_pool_text(entry.call, **info));
  }
  return fmt::format(
      "expected a pool the recorded cache holds: the cache '{}' has no entry for the pool {}; {}", *settings.cache_dir,
      pool.checksummed(),
      held.empty() ? std::string("it holds no pool")
                   : fmt::format("it holds the pool{} {}", held.size() == 1 ? "" : "s", fmt::join(held, " and ")));
}

}  // namespace kvq::market_data

#include "kvq/config/uniswap_v3_intake.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "kvq/config/schema_check.hpp"
#include "kvq/config/uniswap_v3_checks.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::config {
namespace {

std::string joined(std::string_view path, std::string_view member) {
  return path.empty() ? std::string(member) : fmt::format("{}.{}", path, member);
}

// The place of the first pool whose address does not read, under `pools_path`: the
// schema takes any text as an address, so a digit too few passes it and the reader's
// error alone ("odd number of digits") would name neither the pool nor the field.
std::optional<std::string> unreadable_address(const serial::Value& entry, std::initializer_list<std::string_view> keys,
                                              std::string_view entry_path) {
  const serial::Value* pools = &entry;
  std::string path(entry_path);
  for (std::string_view key : keys) {
    pools = pools->is_map() ? pools->find(key) : nullptr;
    if (pools == nullptr) return std::nullopt;
    path = joined(path, key);
  }
  if (!pools->is_array()) return std::nullopt;
  for (std::size_t i = 0; i < pools->items().size(); ++i) {
    const serial::Value& pool = pools->items()[i];
    const serial::Value* address = pool.is_map() ? pool.find("address") : nullptr;
    if (address == nullptr) continue;
    if (!serial::from_value<core::EthAddr>(*address))
      return fmt::format("{}[{}].address: expected the pool's address, 0x and 40 hexadecimal digits", path, i);
  }
  return std::nullopt;
}

// The record when it reads and `check` finds nothing; a pool address that does not
// read has its place put in front of the reader's error.
template <class T, class Check>
std::expected<T, ErrorChain> take_in(const serial::Value& value, const Check& check,
                                     std::initializer_list<std::string_view> pools_keys, std::string_view entry_path) {
  auto record = read_checked<T>(value);
  if (!record) {
    if (auto place = unreadable_address(value, pools_keys, entry_path))
      return std::unexpected(std::move(record.error()).context(std::move(*place)));
    return record;
  }
  if (const core::ValidationReport report = check(*record); !report.empty())
    return std::unexpected(ErrorChain::of(report));
  return record;
}

}  // namespace

std::expected<uniswap_v3::UniswapV3Protocol, ErrorChain> read_uniswap_v3_simulation_entry(const serial::Value& entry,
                                                                                          std::string_view entry_path) {
  return take_in<uniswap_v3::UniswapV3Protocol>(entry, &validate_uniswap_v3_protocol,
                                                {"initial_state", "historical_state", "pools"}, entry_path);
}

std::expected<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>, ErrorChain> read_uniswap_v3_backtest_entry(
    const serial::Value& entry, std::string_view entry_path) {
  return take_in<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>>(entry, &validate_uniswap_v3_backtest_pools,
                                                                          {"pools"}, entry_path);
}

}  // namespace kvq::config

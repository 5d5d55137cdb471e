#include "kvq/config/uniswap_v3_intake.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "kvq/config/nearest_name.hpp"
#include "kvq/config/schema_check.hpp"
#include "kvq/config/uniswap_v3_checks.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::config {
namespace {

std::string joined(std::string_view path, std::string_view member) {
  return path.empty() ? std::string(member) : fmt::format("{}.{}", path, member);
}

using PoolsKeys = std::initializer_list<std::string_view>;

// The place, under `pools_keys` of the entry, of the first pool whose member `field`
// does not read as T, and after it what `expected` says of the value written there.
template <class T, class Expected>
std::optional<std::string> first_unreadable(const serial::Value& entry, PoolsKeys pools_keys,
                                            std::string_view entry_path, std::string_view field,
                                            const Expected& expected) {
  const serial::Value* pools = &entry;
  std::string path(entry_path);
  for (std::string_view key : pools_keys) {
    pools = pools->is_map() ? pools->find(key) : nullptr;
    if (pools == nullptr) return std::nullopt;
    path = joined(path, key);
  }
  if (!pools->is_array()) return std::nullopt;
  for (std::size_t i = 0; i < pools->items().size(); ++i) {
    const serial::Value& pool = pools->items()[i];
    const serial::Value* value = pool.is_map() ? pool.find(field) : nullptr;
    if (value == nullptr || serial::from_value<T>(*value)) continue;
    return fmt::format("{}[{}].{}: {}", path, i, field, expected(*value));
  }
  return std::nullopt;
}

// The place of the first pool whose address does not read: the schema takes any text
// as an address, so a digit too few passes it and the reader's error alone ("odd
// number of digits") would name neither the pool nor the field.
std::optional<std::string> unreadable_address(const serial::Value& entry, PoolsKeys pools_keys,
                                              std::string_view entry_path) {
  return first_unreadable<core::EthAddr>(entry, pools_keys, entry_path, "address", [](const serial::Value&) {
    return fmt::format("expected the pool's address, {}", kAddressForm);
  });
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

std::optional<std::string> misnamed_pool(const serial::Value& entry, bool is_backtest, std::string_view entry_path,
                                         std::span<const std::string_view> addressed) {
  const auto expected = [&](const serial::Value& name) {
    return fmt::format("expected the pool's name, {}, or an address, {}{}", kNameForm, kAddressForm,
                       did_you_mean_name(name.as_text(), addressed));
  };
  if (is_backtest) return first_unreadable<core::IdentifierOrAddr>(entry, {"pools"}, entry_path, "pool_name", expected);
  for (const PoolsKeys keys :
       {PoolsKeys{"initial_state", "custom_state", "pools"}, PoolsKeys{"initial_state", "historical_state", "pools"},
        PoolsKeys{"random_generation_params", "pools"}})
    if (auto place = first_unreadable<core::IdentifierOrAddr>(entry, keys, entry_path, "pool_name", expected))
      return place;
  return std::nullopt;
}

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

/*
 * Turns a schema-checked entry into its typed record and holds it to the rules in the checks file.
 * Both readers go through take_in, which reads first and runs the given check only on a record
 * that was read. refused_entry_field serves the other case: it reads the entry again just to learn
 * where reading fails.
 */
#include "kvq/config/uniswap_v3_intake.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq/config/field_place.hpp"
#include "kvq/config/schema_check.hpp"
#include "kvq/config/uniswap_v3_checks.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::config {
namespace {

using SimulationEntry = uniswap_v3::UniswapV3Protocol;
using BacktestEntry = uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>;

// The record when it reads and `check` finds nothing; a value it refuses has its place
// put in front of the reader's error.
template <class T, class Check>
std::expected<T, ErrorChain> take_in(const serial::Value& value, const Check& check, std::string_view entry_path) {
  // A failed read returns at once with its error, so `check` is never given a missing record.
  auto record = read_checked<T>(value, entry_path);
  if (!record) return record;
  // All findings of the report go into one error, and the record is dropped.
  if (const core::ValidationReport report = check(*record); !report.empty())
    return std::unexpected(ErrorChain::of(report));
  return record;
}

// The record itself is thrown away; only the reader's error matters.
template <class T>
std::optional<std::string> place_of_unreadable(const serial::Value& entry, std::string_view entry_path,
                                               std::span<const std::string_view> addressed) {
  auto read = serial::from_value<T>(entry);
  // An entry can be refused by its schema and still read, in which case there is no place to name.
  if (read) return std::nullopt;
  return field_place(read.error(), entry_path, addressed);
}

}  // namespace

std::optional<std::string> refused_entry_field(const serial::Value& entry, bool is_backtest,
                                               std::string_view entry_path,
                                               std::span<const std::string_view> addressed) {
  // The flag must match the entry's kind, as it decides which record type is tried.
  return is_backtest ? place_of_unreadable<BacktestEntry>(entry, entry_path, addressed)
                     : place_of_unreadable<SimulationEntry>(entry, entry_path, addressed);
}

std::expected<SimulationEntry, ErrorChain> read_uniswap_v3_simulation_entry(const serial::Value& entry,
                                                                            std::string_view entry_path) {
  return take_in<SimulationEntry>(entry, &validate_uniswap_v3_protocol, entry_path);
}

std::expected<BacktestEntry, ErrorChain> read_uniswap_v3_backtest_entry(const serial::Value& entry,
                                                                        std::string_view entry_path) {
  return take_in<BacktestEntry>(entry, &validate_uniswap_v3_backtest_pools, entry_path);
}

}  // namespace kvq::config

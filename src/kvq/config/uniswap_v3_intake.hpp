#pragma once
// How the built-in pool factory takes in the entries it builds from, once they have
// passed the factory's schema (`check_config`): each is read into its record and
// held to the record's rules. A value that does not read is "Invalid JSON after
// validation" with the reader's error; a record that breaks a rule fails with its
// printed findings, one line each; a value that does not read has its document path
// (`entry_path`, the entry's own, in front) and what was expected there put before the
// reader's error. The common section is not read here: the document's own check holds
// it to its rules before any factory runs.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace kvq::config {

// The place of the value of an entry that its schema refused, as reading the entry
// finds it (with what was expected there and the name meant, among `addressed`, the
// protocol ids the document's actions name): the schema's report names no field as
// the document writes it. None when the entry reads.
std::optional<std::string> refused_entry_field(const serial::Value& entry, bool is_backtest,
                                               std::string_view entry_path,
                                               std::span<const std::string_view> addressed);

// An entry of "protocols_to_simulate".
std::expected<uniswap_v3::UniswapV3Protocol, ErrorChain> read_uniswap_v3_simulation_entry(
    const serial::Value& entry, std::string_view entry_path = {});

// An entry of "protocols_to_replay": the real pools to replay.
std::expected<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>, ErrorChain> read_uniswap_v3_backtest_entry(
    const serial::Value& entry, std::string_view entry_path = {});

}  // namespace kvq::config

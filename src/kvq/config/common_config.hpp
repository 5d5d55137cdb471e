#pragma once
// The common section of a simulation document: the span of the run, as two
// timestamps or as two block numbers, and ten run settings beside it in the same
// map.
//
// The section carries no tag: the timestamp form is tried first, then the block
// form, each refusing keys outside its two bounds and the settings. A section
// that fits neither fails with "data did not match any variant of untagged enum
// CommonConfig", whatever the tries' own errors were, placed where the form that
// recognised more of its fields failed.
//
// Written (the form handed to protocol factories), the bounds come first, then
// the settings in declaration order, each left out when it holds the value its
// absence reads as, except `numeraire` and `gas_fee_ccy` (null when absent),
// which are always written; reading that back gives the same section.
#include <optional>
#include <variant>
#include <vector>

#include "kvq/config/timestamp.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/uint_amount.hpp"

namespace kvq::config {

struct CommonConfigParams {
  core::TokenSymbol numeraire;
  // Blocks between two collections of metrics (0: no observation output); when
  // absent the engine derives it from the span.
  std::optional<sim::UIntAmount> block_step_metrics;
  // Absent means true at the engine.
  std::optional<bool> collect_all_observables;
  bool use_arbitrageur = false;
  sim::UIntAmount arbitrage_block_frequency;  // 0: arbitrage is not simulated
  std::vector<core::TokenSymbol> mandatory_tokens;
  bool plot_output = false;
  bool save_metrics = false;
  std::optional<core::TokenSymbol> gas_fee_ccy;
  sim::Amount gas_fee;  // zero
  friend bool operator==(const CommonConfigParams&, const CommonConfigParams&) = default;
};

struct TimestampSpan {
  Timestamp timestamp_start;
  Timestamp timestamp_end;
  CommonConfigParams common;
  friend bool operator==(const TimestampSpan&, const TimestampSpan&) = default;
};

struct BlockNumberSpan {
  sim::UIntAmount block_number_start;
  sim::UIntAmount block_number_end;
  CommonConfigParams common;
  friend bool operator==(const BlockNumberSpan&, const BlockNumberSpan&) = default;
};

struct CommonConfig {
  std::variant<TimestampSpan, BlockNumberSpan> form;

  const CommonConfigParams& params() const {
    return std::visit([](const auto& f) -> const CommonConfigParams& { return f.common; }, form);
  }
  friend bool operator==(const CommonConfig&, const CommonConfig&) = default;
};

}  // namespace kvq::config

namespace kvq::serial {

// A map of the ten settings, other keys refused; "numeraire" required.
template <>
struct Codec<config::CommonConfigParams> {
  static std::expected<config::CommonConfigParams, Error> read(Reader& r);
  static Value write(const config::CommonConfigParams& x, const WriteContext& w);
};
template <>
struct Codec<config::TimestampSpan> : DeclaredRecord<config::TimestampSpan> {};
template <>
struct Codec<config::BlockNumberSpan> : DeclaredRecord<config::BlockNumberSpan> {};
template <>
struct Codec<config::CommonConfig> {
  static std::expected<config::CommonConfig, Error> read(Reader& r);
  static Value write(const config::CommonConfig& x, const WriteContext& w);
};

}  // namespace kvq::serial

#pragma once
// The resolved parameters of a stochastic source, as plain floats: those of its
// price process ({pair, s0, mean, vol}; one shape for the three kinds, each kind
// a record of its own name) and those of its normal generator ({mean, std}). A
// process keeps its current value in `s0`; `mean` is the drift of a geometric
// Brownian motion.
#include <cstdint>
#include <string_view>

#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/record_desc.hpp"

namespace kvq::spot {

enum class ProcessKind : std::uint8_t { Wgn, Gbm, OU };

template <ProcessKind K>
struct ProcessConfig {
  core::TokenSymbolPair pair;
  double s0;
  double mean;
  double vol;
};

using WGNProcessConfigCalibrated = ProcessConfig<ProcessKind::Wgn>;
using GBMProcessConfigCalibrated = ProcessConfig<ProcessKind::Gbm>;
using OUProcessConfig = ProcessConfig<ProcessKind::OU>;

struct NormalProcessConfig {
  double mean = 0.0;
  double std = 1.0;

  friend bool operator==(const NormalProcessConfig&, const NormalProcessConfig&) = default;
};

constexpr std::string_view process_config_name(ProcessKind k) {
  switch (k) {
    case ProcessKind::Wgn: return "WGNProcessConfigCalibrated";
    case ProcessKind::Gbm: return "GBMProcessConfigCalibrated";
    case ProcessKind::OU: break;
  }
  return "OUProcessConfig";
}

}  // namespace kvq::spot

template <kvq::spot::ProcessKind K>
struct kvq::serial::Description<kvq::spot::ProcessConfig<K>> {
  using T = kvq::spot::ProcessConfig<K>;
  static constexpr auto value = record<T>(kvq::spot::process_config_name(K), field("pair", &T::pair),
                                          field("s0", &T::s0), field("mean", &T::mean), field("vol", &T::vol));
};

template <>
struct kvq::serial::Description<kvq::spot::NormalProcessConfig> {
  using T = kvq::spot::NormalProcessConfig;
  static constexpr auto value = record<T>("NormalProcessConfig", field("mean", &T::mean), field("std", &T::std));
};

template <kvq::spot::ProcessKind K>
struct kvq::serial::Codec<kvq::spot::ProcessConfig<K>> : kvq::serial::DeclaredRecord<kvq::spot::ProcessConfig<K>> {};
template <>
struct kvq::serial::Codec<kvq::spot::NormalProcessConfig>
    : kvq::serial::DeclaredRecord<kvq::spot::NormalProcessConfig> {};

#pragma once
// JSON forms of the stochastic processes and their generators, as the saved
// simulator holds them: records as objects (or arrays in key order), the
// generator's state and increment as exact unsigned 128-bit integers, the
// process as a one-key object tagged "Wgn", "Gbm" or "OU".
#include "kvq/serial/codec.hpp"
#include "kvq/spot/normal_process.hpp"
#include "kvq/spot/pcg64.hpp"
#include "kvq/spot/process_config.hpp"
#include "kvq/spot/stochastic_process.hpp"

template <>
struct kvq::serial::Codec<kvq::spot::Pcg64> : kvq::serial::DeclaredRecord<kvq::spot::Pcg64> {};
template <>
struct kvq::serial::Codec<kvq::spot::NormalProcess> : kvq::serial::DeclaredRecord<kvq::spot::NormalProcess> {};
template <kvq::spot::ProcessKind K>
struct kvq::serial::Codec<kvq::spot::SeededProcess<K>> : kvq::serial::DeclaredRecord<kvq::spot::SeededProcess<K>> {};
template <>
struct kvq::serial::Codec<kvq::spot::OUProcess> : kvq::serial::DeclaredRecord<kvq::spot::OUProcess> {};

template <>
struct kvq::serial::Codec<kvq::spot::StochasticProcess> {
  static std::expected<kvq::spot::StochasticProcess, Error> read(Reader& r);
  static Value write(const kvq::spot::StochasticProcess& x, const WriteContext& w);
};

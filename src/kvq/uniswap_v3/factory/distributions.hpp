#pragma once
// The distributions of randomly generated user transactions: how many users a pool
// sees (a frequency distribution) and how a transaction's values are drawn (a value
// distribution). Each distribution is written as a one-key object naming its kind,
// {"poisson": {"nb_of_users_to_simulate": 5}} or {"uniform": {"min": 1, "max": 2}};
// the bodies are maps or arrays of their values in order. Nothing in the system
// draws from them yet: they are read and kept with the configuration.
#include <variant>
#include <vector>

#include "kvq/serial/codec.hpp"
#include "kvq/sim/amount.hpp"

namespace kvq::uniswap_v3 {

struct PoissonDistribution {
  sim::Amount nb_of_users_to_simulate;
  friend bool operator==(const PoissonDistribution&, const PoissonDistribution&) = default;
};

struct LinearDistribution {
  sim::Amount nb_of_users_to_simulate;
  friend bool operator==(const LinearDistribution&, const LinearDistribution&) = default;
};

// "poisson" or "linear".
struct FrequencyDistribution {
  std::variant<PoissonDistribution, LinearDistribution> kind;
  friend bool operator==(const FrequencyDistribution&, const FrequencyDistribution&) = default;
};

struct UniformDistribution {
  sim::Amount min;
  sim::Amount max;
  friend bool operator==(const UniformDistribution&, const UniformDistribution&) = default;
};

struct NormalDistribution {
  sim::Amount mean;
  sim::Amount std;  // the standard deviation
  friend bool operator==(const NormalDistribution&, const NormalDistribution&) = default;
};

// Weights of the outcomes, in order; keys other than "weights" are skipped.
struct Discrete {
  std::vector<sim::Amount> weights;
  friend bool operator==(const Discrete&, const Discrete&) = default;
};

// "uniform", "normal", "discrete" or "two_dim_discrete", by index in that order
// (the last two share their body).
struct ValueDistribution {
  std::variant<UniformDistribution, NormalDistribution, Discrete, Discrete> kind;
  friend bool operator==(const ValueDistribution&, const ValueDistribution&) = default;
};

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

// Bodies refuse keys they do not know ("unknown field `x`, expected `min` or `max`"),
// except Discrete.
template <>
struct Codec<uniswap_v3::PoissonDistribution> : DeclaredRecord<uniswap_v3::PoissonDistribution> {};
template <>
struct Codec<uniswap_v3::LinearDistribution> : DeclaredRecord<uniswap_v3::LinearDistribution> {};
template <>
struct Codec<uniswap_v3::UniformDistribution> : DeclaredRecord<uniswap_v3::UniformDistribution> {};
template <>
struct Codec<uniswap_v3::NormalDistribution> : DeclaredRecord<uniswap_v3::NormalDistribution> {};
template <>
struct Codec<uniswap_v3::Discrete> : DeclaredRecord<uniswap_v3::Discrete> {};

// "unknown variant `x`, expected `poisson` or `linear`"; a kind named without its
// body fails with "invalid type: unit variant, expected newtype variant".
template <>
struct Codec<uniswap_v3::FrequencyDistribution> {
  static std::expected<uniswap_v3::FrequencyDistribution, Error> read(Reader& r);
  static Value write(const uniswap_v3::FrequencyDistribution& x, const WriteContext& w);
};

template <>
struct Codec<uniswap_v3::ValueDistribution> {
  static std::expected<uniswap_v3::ValueDistribution, Error> read(Reader& r);
  static Value write(const uniswap_v3::ValueDistribution& x, const WriteContext& w);
};

}  // namespace kvq::serial

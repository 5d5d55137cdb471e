// Random-generation parameter sets and their distributions. Each distribution
// family is a oneOf of closed single-key objects, one per variant.
#include <utility>

#include "kvq/config/detail/schema_objects.hpp"
#include "kvq/config/detail/transaction_generation_schema.hpp"
#include "kvq/sim/amount.hpp"
#include "kvq/sim/uint_amount.hpp"

namespace kvq::config::detail {

using serial::Codec;
using serial::SchemaGenerator;
using serial::Value;

namespace {

// What a shared definition needs: the name and identity it goes by, and the function that
// describes it. `describe` is a plain function pointer, so the lambdas below must stay free of
// captures.
struct Named {
  std::string_view schema_name;
  std::string_view identity;
  Value (*describe)(SchemaGenerator&);
};

// Passes the description on as a function instead of running it here, which lets records refer to
// one another simply by calling this from inside their own lambdas.
Value reference(SchemaGenerator& g, const Named& t) {
  return g.definition_reference(t.schema_name, t.identity, t.describe);
}

Value amount(SchemaGenerator& g) { return Codec<sim::Amount>::schema(g); }

// One alternative of a family. The record is held by reference, so it has to outlive the call to
// `variants`; the namespace-scope constants below do.
struct Variant {
  std::string_view key;
  const Named& record;
  std::string_view description = {};
};

// {"oneOf": [{"type": "object", "properties": {key: reference}, "required": [key],
// "additionalProperties": false}, ...]}, in the variants' order.
Value variants(SchemaGenerator& g, std::initializer_list<Variant> list) {
  Value alternatives = Value::array();
  // Each alternative requires its own key and forbids others, so an object matches at most one of
  // them. {"poisson": ..., "linear": ...} fails both: each sees the other's key as an extra one.
  // The description goes on the alternative itself, and the property inside is given an empty one.
  for (const Variant& v : list)
    alternatives.push(serial::with_description(object_schema({{v.key, reference(g, v.record), {}, true}}, Keys::Closed),
                                               v.description));
  Value out = Value::object();
  out.insert("oneOf", std::move(alternatives));
  return out;
}

constexpr std::string_view kUsersDescription = "The number of user to simulate via distribution";

// Shared by the Poisson and linear records, which have the same single field. validate_params
// relies on that too: it reads nb_of_users_to_simulate from whichever kind is present. A negative
// number is refused there, after reading.
Value users_distribution(SchemaGenerator& g) {
  return object_schema({{"nb_of_users_to_simulate", amount(g), kUsersDescription, true}}, Keys::Closed);
}

// Same description function as kLinear but a separate name and identity, so the two remain
// distinct definitions.
const Named kPoisson{"PoissonDistribution", "simulator::config::v1::simulation_env::distribution::PoissonDistribution",
                     users_distribution};
const Named kLinear{"LinearDistribution", "simulator::config::v1::simulation_env::distribution::LinearDistribution",
                    users_distribution};

const Named kUniform{
    "UniformDistribution", "simulator::config::v1::simulation_env::distribution::UniformDistribution",
    [](SchemaGenerator& g) {
      // Only the shape is stated here. Nothing relates the two bounds, so a max of 1 with a min of
      // 5 has the right shape and is refused later by validate_uniform, with a finding at each
      // key.
      return object_schema(
          {{"max", amount(g),
            "This number refers to the maximum end of the range within which random values are generated or "
            "observed. The value is in Token units (and NOT cToken).",
            true},
           {"min", amount(g),
            "This number refers to the minimum end of the range within which random values are generated or "
            "observed. The value is in Token units (and NOT cToken).",
            true}},
          Keys::Closed);
    }};

const Named kNormal{
    "NormalDistribution", "simulator::config::v1::simulation_env::distribution::NormalDistribution",
    [](SchemaGenerator& g) {
      // Both keys are required. No later rule applies to them: validate_value_distribution passes
      // over a normal distribution.
      return object_schema(
          {{"mean", amount(g),
            "This parameter in a normal random process represents the average or central tendency of the "
            "distribution. It defines the central value around which randomly generated values are clustered or "
            "observed. The value is in Token units (and NOT cToken).",
            true},
           {"std", amount(g),
            "This parameter in a normal random process measures the dispersion or variability around the central "
            "tendency of the distribution. It indicates the spread of random values above and below the mean. The "
            "value is in Token units (and NOT cToken).",
            true}},
          Keys::Closed);
    }};

// Further keys are not forbidden here: a discrete distribution stays open.
const Named kDiscrete{
    "Discrete", "simulator::config::v1::simulation_env::distribution::Discrete", [](SchemaGenerator& g) {
      // The sum named in the description is not something this schema enforces. validate_discrete
      // adds the weights up once the entry has been read, and also refuses an empty list there.
      return object_schema(
          {{"weights", SchemaGenerator::array(amount(g)),
            "This refers to the \"discrete\" random process used to sample token_to_add. Outcomes are picked using "
            "the weights provided and the sum of the weights should be equal to 1. For example, on any random "
            "liquidity minting event, the random agent provides a random token to the pool, and the token is chosen "
            "using the discrete weights provided. If the pool has two tokens WETH and WBTC and weights are set as "
            "[0.2, 0.8], then in 20% of the cases WETH will be provided, and in 80% of the cases WBTC will be "
            "provided.",
            true}},
          Keys::Open);
    }};

const Named kFrequency{"FrequencyDistribution",
                       "simulator::config::v1::simulation_env::distribution::FrequencyDistribution",
                       [](SchemaGenerator& g) {
                         // The chosen key alone tells the kinds apart, since both records have the
                         // same content: {"linear": {"nb_of_users_to_simulate": ...}} can match
                         // only the second alternative.
                         return variants(g, {{"poisson", kPoisson,
                                              "A frequency_process used to simulate the frequency of simulated user "
                                              "transactions."},
                                             {"linear", kLinear}});
                       }};

const Named kValue{
    "ValueDistribution", "simulator::config::v1::simulation_env::distribution::ValueDistribution",
    [](SchemaGenerator& g) {
      // "discrete" and "two_dim_discrete" refer to the same record and differ only by key. When a
      // kind is added here, validate_value_distribution needs a look as well, because it picks the
      // two discrete kinds by their position in the variant.
      return variants(
          g, {{"uniform", kUniform,
               "A uniform random process is a stochastic process in which the probability distribution of the "
               "random variable at any given time is uniform across a specified range. In other words, every value "
               "within the range has an equal probability of occurring at any given point in time, and these "
               "probabilities remain constant over time."},
              {"normal", kNormal,
               "A normal random process with one random variable, also known as a Gaussian process, or a univariate "
               "normal process, is a stochastic process characterized by having its values drawn from a normal "
               "(Gaussian) distribution at every point in time or space. In simpler terms, it is a sequence of random "
               "numbers where each number follows a normal distribution."},
              {"discrete", kDiscrete},
              {"two_dim_discrete", kDiscrete}});
    }};

// One named parameter set. Only "frequency" must be present; "tick_spacing" and "values" may be
// left out, and a misspelt key is refused because the object is closed. The lower limit on
// tick_spacing belongs to validate_params, not to this schema.
const Named kParams{
    "TransactionGenerationParams",
    "simulator::config::v1::simulation_env::random_generation::TransactionGenerationParams", [](SchemaGenerator& g) {
      // "values" is a map, so its keys are names chosen by the document, and each one leads to a
      // value distribution.
      return object_schema(
          {{"frequency", reference(g, kFrequency),
            "Parameters needed to simulate the frequency of the transactions made by simulated users.", true},
           {"tick_spacing", SchemaGenerator::optional(Codec<sim::UIntAmount>::schema(g))},
           {"values", SchemaGenerator::map(reference(g, kValue)),
            "Parameters needed to simulate the value of simulated users' transactions."}},
          Keys::Closed);
    }};

}  // namespace

// The top level is a map from set names, such as "mint", to parameter sets. It is described in
// place because pool_reference merges it into the pool object, where the set names stand beside
// "pool_name".
Value transaction_generation_in_place(SchemaGenerator& g) { return SchemaGenerator::map(reference(g, kParams)); }

}  // namespace kvq::config::detail

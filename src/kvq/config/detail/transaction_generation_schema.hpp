#pragma once
// The schema of a pool's random-generation parameter sets: a text-keyed map of
// "TransactionGenerationParams", with the frequency and value distributions those
// refer to.
#include "kvq/serial/schema.hpp"

namespace kvq::config::detail {

inline constexpr std::string_view kTransactionGenerationIdentity =
    "simulator::config::v1::simulation_env::random_generation::TransactionGeneration";

// {"type": "object", "additionalProperties": reference to "TransactionGenerationParams"}.
serial::Value transaction_generation_in_place(serial::SchemaGenerator& g);

}  // namespace kvq::config::detail

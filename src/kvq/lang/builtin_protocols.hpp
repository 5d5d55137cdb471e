#pragma once
// The metric names of the protocols whose names come with the program: each call
// reads the stored metric-name document again and registers it in the parameters.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/parameters.hpp"

namespace kvq::lang {

// A Uniswap v3 pool's metric names under `name`, its whitelist [token0, token1].
std::expected<void, LangError> add_uniswap_v3_protocol(Parameters& parameters, std::string_view name,
                                                       std::string_view token0, std::string_view token1);

// Compound v2's metric names under "compound_v2", its whitelist the tokens in order.
std::expected<void, LangError> add_compound_v2_protocol(Parameters& parameters, std::span<const std::string> tokens);

}  // namespace kvq::lang

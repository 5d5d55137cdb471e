#pragma once
// A simulation's `tokens_info` decimals are not what the run counts in: every token's
// decimals come from its market data (or the built-in table of well-known tokens), so
// a number written there changes no figure. One that differs is a warning naming the
// decimals the run uses.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/wallet/token_metadata_fetch.hpp"

namespace kvq::engine {

// A warning at each `tokens_info` entry whose decimals differ from those `tokens`
// gives the token; none for a token it does not know.
void warn_of_unused_decimals(const config::ConfigVersion& config, wallet::TokenInfoLookup& tokens,
                             DocumentWarnings& warnings);

}  // namespace kvq::engine

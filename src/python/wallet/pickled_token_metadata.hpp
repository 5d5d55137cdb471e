#pragma once
// The pickled state of the Python `TokenMetadata`: its three fields as a MessagePack
// record, written positionally and read in either form.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/wallet/wallet_args.hpp"

namespace kvq::python {

std::string pickle_token_metadata(const wallet::TokenMetadataArgs& metadata);
std::expected<wallet::TokenMetadataArgs, serial::Error> unpickle_token_metadata(std::string_view bytes);

}  // namespace kvq::python

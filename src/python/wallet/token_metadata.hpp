#pragma once
// TokenMetadata: a token's name, symbol and decimals as Python code sees them, held
// as plain texts (a wallet validates the symbol when it takes the record). Python
// classes may derive from it; it pickles through its MessagePack form.
#include "bind/instance.hpp"
#include "kvq/wallet/token_metadata.hpp"
#include "kvq/wallet/wallet_args.hpp"

namespace kvq::python {

extern py::ClassDecl<wallet::TokenMetadataArgs> token_metadata_class;

// A new TokenMetadata object holding a copy of the wallet's metadata.
py::Ref wrap_token_metadata(const wallet::TokenMetadata& metadata);

// A copy of the fields of a TokenMetadata object (or of a subclass's), read under a
// shared borrow. TypeError "'{}' object cannot be converted to 'TokenMetadata'" for
// any other object.
wallet::TokenMetadataArgs extract_token_metadata(PyObject* object);

}  // namespace kvq::python

#include "wallet/pickled_token_metadata.hpp"

#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

// Unlike the wallet's own token metadata, the Python record holds plain texts: its
// symbol is not validated, so it is a record of its own.
template <>
struct kvq::serial::Description<kvq::wallet::TokenMetadataArgs> {
  using T = kvq::wallet::TokenMetadataArgs;
  static constexpr auto value = record<T>("PyTokenMetadata", field("name", &T::name), field("symbol", &T::symbol),
                                          field("decimals", &T::decimals));
};

template <>
struct kvq::serial::Codec<kvq::wallet::TokenMetadataArgs>
    : kvq::serial::DeclaredRecord<kvq::wallet::TokenMetadataArgs> {};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::wallet::TokenMetadataArgs)

namespace kvq::python {

// Writing fails only for integers beyond 64 bits, which the record does not hold.
std::string pickle_token_metadata(const wallet::TokenMetadataArgs& metadata) {
  return *serial::to_msgpack(metadata, serial::RecordForm::FieldArray);
}

std::expected<wallet::TokenMetadataArgs, serial::Error> unpickle_token_metadata(std::string_view bytes) {
  return serial::from_msgpack<wallet::TokenMetadataArgs>(bytes);
}

}  // namespace kvq::python

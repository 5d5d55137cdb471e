/*
 * Hashes one complete byte string in a single pass, with a new hasher on every call.
 */
#include "kvq/core/keccak.hpp"

#include <cryptopp/keccak.h>

namespace kvq::core {

Keccak256Digest keccak256(std::string_view bytes) {
  CryptoPP::Keccak_256 hash;
  hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  Keccak256Digest digest;
  hash.Final(digest.data());
  return digest;
}

}  // namespace kvq::core

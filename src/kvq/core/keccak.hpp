#pragma once
// Keccak-256 (the Ethereum variant, not SHA3-256), for address checksums and
// function or event selectors.
#include <array>
#include <cstdint>
#include <string_view>

namespace kvq::core {

using Keccak256Digest = std::array<std::uint8_t, 32>;

Keccak256Digest keccak256(std::string_view bytes);

}  // namespace kvq::core

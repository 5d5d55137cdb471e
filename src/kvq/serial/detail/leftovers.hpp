#pragma once
// The error for elements left over after a fixed-length array (a positional
// record, a tuple), worded as each format's reader words it: MessagePack
// "array had incorrect length, expected {wanted}", YAML "invalid length {found},
// expected fewer elements in sequence", JSON "trailing characters".
#include <cstddef>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial::detail {

Error leftover_elements(Format format, std::size_t found, std::size_t wanted);

}  // namespace kvq::serial::detail

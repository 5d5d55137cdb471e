#pragma once
// Reading a map's key where the key is kept or judged by its own code.
#include <expected>

#include "kvq/serial/error.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::config::detail {

// The next key as it stands: a scalar, or (YAML and MessagePack allow it) a
// list or map read whole, so that the reader moves on to the key's value.
std::expected<serial::Value, serial::Error> read_map_key(serial::Reader& r);

}  // namespace kvq::config::detail

#pragma once
// YAML text into the value model (one document only).
#include <expected>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// Reads the single document of `text` into a value whose mappings are
// document-order `Map`s. Plain scalars resolve as YAML 1.2 core: null, true/false,
// integers (decimal, 0x, 0o), floats; anything else (1.0.0 included) is text.
// Non-finite floats become null. No document: "EOF while parsing a value";
// several: "deserializing from YAML containing more than one document is not supported".
std::expected<Value, Error> read_yaml(std::string_view text);

}  // namespace kvq::serial

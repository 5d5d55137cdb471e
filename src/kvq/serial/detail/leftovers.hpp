#pragma once
// Steps the readers and the forms share.
//
// The error for elements left over after a fixed-length array (a positional
// record, a tuple), worded as each format's reader words it: MessagePack
// "array had incorrect length, expected {wanted}", YAML "invalid length {found},
// expected fewer elements in sequence", JSON "trailing characters".
#include <cstddef>

#include <expected>

#include "kvq/serial/error.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial::detail {

Error leftover_elements(Format format, std::size_t found, std::size_t wanted);

// Reads the value after `key` (the reader just past the key) and keeps the
// pair in the document-order map `into`, held back for a later reading.
std::expected<void, Error> hold_member(Reader& r, Value key, Value& into);

}  // namespace kvq::serial::detail

#pragma once
// The error for elements left over after a fixed-length sequence (a positional
// record or a tuple), worded as each format's reader words it.
#include <cstddef>

#include "kvq/serial/read_context.hpp"

namespace kvq::serial {

// `v` is the array, `expected_count` how many elements were wanted.
Error extra_elements(const Value& v, const ReadContext& cx, std::size_t expected_count);

}  // namespace kvq::serial

#pragma once
// The draft-07 meta-schema, read once, and the address it is known by.
#include <string_view>

#include "kvq/serial/value.hpp"

namespace kvq::serial::detail {

inline constexpr std::string_view draft07_meta_schema_url = "http://json-schema.org/draft-07/schema";

const Value& draft07_meta_schema();

}  // namespace kvq::serial::detail

#pragma once
// The rejections a field parser reports itself: a field name it does not know,
// and the option errors shared by the built-in parsers.
#include <cstdint>
#include <string>
#include <variant>

#include "kvq/core/arc_str.hpp"

namespace kvq::fields {

// "Unknown field {}".
struct UnknownField {
  core::ArcStr name;
  std::string to_string() const;
};

// Positions count from 0.
struct FieldParameterError {
  struct UnknownPositionalParameter {
    std::uint64_t position;
    core::ArcStr value;
  };
  struct UnknownNamedParameter {
    core::ArcStr name;
    core::ArcStr value;
  };
  struct MissingNamedParameter {
    core::ArcStr name;
  };
  struct MissingNamedPosParameter {
    core::ArcStr name;
    std::uint64_t position;
  };
  struct DuplicateParameter {
    core::ArcStr name;
    core::ArcStr named_value;
    core::ArcStr positional_value;
    std::uint64_t position;
  };
  std::variant<UnknownPositionalParameter, UnknownNamedParameter, MissingNamedParameter, MissingNamedPosParameter,
               DuplicateParameter>
      error;
  std::string to_string() const;
};

}  // namespace kvq::fields

#pragma once
// The failure of a narrowing conversion: the value needs more bits than the target holds.
#include <string>

namespace kvq::wideint {

struct ConversionError {
  unsigned target_bits;

  std::string message() const;  // "value does not fit in {bits} bits"
  friend constexpr bool operator==(const ConversionError&, const ConversionError&) = default;
};

}  // namespace kvq::wideint

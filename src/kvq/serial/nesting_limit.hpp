#pragma once
// How deeply the readers let containers nest. One limit for every format, so that
// whatever one form accepts, a document saved in the other reads back.
#include <cstdint>

namespace kvq::serial {

// Opening a container at this depth fails.
inline constexpr std::uint32_t kNestingLimit = 128;

}  // namespace kvq::serial

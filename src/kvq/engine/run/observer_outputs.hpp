#pragma once
// What the run loop lends the generators before each processed block: every value
// observed so far for the fields they asked for, field by field and oldest first,
// and the block of the latest observation. Observations describe the state before
// a block, so that is the block before the one being processed (block 0 before
// block 0); conditions evaluate against it.
#include <cstdint>

#include "kvq/lang/field_history.hpp"

namespace kvq::engine {

class ObserverOutputs {
 public:
  lang::FieldHistory history;
  std::uint64_t observed_block = 0;
};

// The block whose observations are handed to the generators before `block`.
constexpr std::uint64_t observed_block_before(std::uint64_t block) { return block == 0 ? 0 : block - 1; }

}  // namespace kvq::engine

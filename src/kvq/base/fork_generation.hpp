#pragma once
// Telling a forked child from its parent. A fork copies the whole memory but only the
// thread that called it: in the child, the workers, look-up threads and locks that
// per-process objects keep are the parent's, and no thread of the child will ever run
// what is queued there or release what was held. Such an object notes the generation
// it was made in and makes its own afresh at its first use in a later one, leaving the
// parent's untouched (waiting for or destroying it could wait for threads that do not
// exist here); `PerProcess` (per_process.hpp) does that for one object.
#include <cstdint>

namespace kvq {

// 0 in the process the library was loaded in, one more in each child forked after that
// (in a child of a child, two more). The count is armed as the library is loaded,
// before any thread of ours exists, so no fork escapes it.
std::uint64_t fork_generation() noexcept;

}  // namespace kvq

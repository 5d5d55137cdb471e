#pragma once
// How much work the build's checks over a document's actions do, counted where it is
// done, so that a test can hold each check linear in the actions without timing it.
// The build runs on one thread: the counts are the calling thread's.
#include <cstdint>

namespace kvq::engine {

struct ActionCheckWork {
  std::uint64_t name_comparisons = 0;   // an action's name held against another's, or looked up by it
  std::uint64_t payloads_read = 0;      // an action's payload read or built again for a check
  std::uint64_t label_comparisons = 0;  // a label a condition reads held against an opened one, or looked up
  // An entry of the record of watched actions written or moved as actions are watched
  // (the one sort of the entries after them aside).
  std::uint64_t record_moves = 0;
};

// The calling thread's counts; a test sets them to `{}` before the build it measures.
inline ActionCheckWork& action_check_work() noexcept {
  thread_local ActionCheckWork work;
  return work;
}

}  // namespace kvq::engine

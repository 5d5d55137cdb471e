#include "tessarul/answer_memory.hpp"

#include <malloc.h>

namespace kvq::python {

void use_one_arena() {
  // glibc gives a thread its own arena, and a trim cannot shrink the top of another
  // thread's arena: each worker would keep up to 64 MiB there after large answers. One
  // arena for all threads lets the trim reach everything. The workers run a query
  // while the caller waits, so they rarely compete for it, and each thread still
  // serves small blocks from its own cache without the arena's lock.
  mallopt(M_ARENA_MAX, 1);
}

void give_back_answer_memory(std::size_t rows) {
  if (rows >= kLargeAnswerRows) malloc_trim(0);
}

void give_back_undelivered_answer_memory() { malloc_trim(0); }

}  // namespace kvq::python

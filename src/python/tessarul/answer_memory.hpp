#pragma once
// Giving the memory of large answers back to the system. An answer is built on the
// provider runtime's workers and freed on the caller's thread; glibc keeps freed
// memory in the arena it came from (one per thread by default) and returns little of
// it by itself: a million-row answer would stay with the process long after Python
// dropped it, and repeated calls would leave such memory in every worker's arena.
#include <cstddef>

namespace kvq::python {

// Answers of at least this many rows give their memory back when they are freed.
// Smaller ones do not: trimming costs more than it returns for them.
inline constexpr std::size_t kLargeAnswerRows = 10'000;

// Lets the threads that start from now on allocate from the main thread's arena.
// Called before the provider runtime's workers start.
void use_one_arena();

// After an answer of `rows` rows was freed: when it was large, the free memory of
// every arena goes back to the system.
void give_back_answer_memory(std::size_t rows);

// After a query failed: its answer may have been read whole before it was refused
// (columns of unequal length, a bad address), so the free memory of every arena goes
// back to the system whatever the answer's size, which the failure does not tell.
void give_back_refused_answer_memory();

}  // namespace kvq::python

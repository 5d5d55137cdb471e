#pragma once
// Giving the memory of large answers back to the system. An answer is built on the
// provider runtime's workers and freed on the caller's thread; glibc keeps freed
// memory in the arena it came from (one per thread by default) and returns little of
// it by itself: a million-row answer would stay with the process long after Python
// dropped it, and repeated calls would leave such memory in every worker's arena.
#include <cstddef>
#include <optional>
#include <utility>

namespace kvq::python {

// Answers of at least this many rows give their memory back when they are freed.
// Smaller ones do not: trimming costs more than it returns for them.
inline constexpr std::size_t kLargeAnswerRows = 10'000;

// Lets the threads that start from now on allocate from the main thread's arena: glibc's
// M_ARENA_MAX set to 1 for the whole process (the Python interpreter and every other
// library in it included), once, when the provider's runtime starts.
void use_one_arena();

// After an answer of `rows` rows was freed: when it was large, the free memory of
// every arena goes back to the system.
void give_back_answer_memory(std::size_t rows);

// After an answer that never reached its caller as rows was dropped: refused (read
// whole, then columns of unequal length, a bad address), failed part-way, or
// interrupted (dropped by the task or by a caller gone). Its size is not told, so the
// free memory of every arena goes back to the system whatever it was.
void give_back_undelivered_answer_memory();

// An answer on its way from the query's task to the caller. An interrupt releases the
// caller before the task ends, so the answer may be dropped by the task's worker (the
// caller gone) or by the interrupted caller (the answer came within its grace), never
// reaching the code that gives a large answer's memory back: whoever drops it
// unclaimed gives the memory of every arena back, whatever its size.
template <class T>
class UnclaimedAnswer {
 public:
  explicit UnclaimedAnswer(T answer) : answer_(std::move(answer)) {}
  UnclaimedAnswer(UnclaimedAnswer&& other) noexcept : answer_(std::exchange(other.answer_, std::nullopt)) {}
  UnclaimedAnswer& operator=(UnclaimedAnswer&&) = delete;
  UnclaimedAnswer(const UnclaimedAnswer&) = delete;
  UnclaimedAnswer& operator=(const UnclaimedAnswer&) = delete;
  ~UnclaimedAnswer() {
    if (!answer_) return;
    answer_.reset();
    give_back_undelivered_answer_memory();
  }

  // The caller takes the answer over, and with it the care of its memory.
  T claim() && {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): claimed once, as the task handed it over
    return *std::exchange(answer_, std::nullopt);
  }

 private:
  std::optional<T> answer_;
};

// Runs a query's task body: its answer unclaimed until the caller takes it. A task
// that ends by an exception (cancelled while it read the answer) has freed what it
// had read on its worker, which gives it back before the exception travels on.
template <class F>
auto answer_of_task(F&& body) {
  try {
    return UnclaimedAnswer(std::forward<F>(body)());
  } catch (...) {
    give_back_undelivered_answer_memory();
    throw;
  }
}

}  // namespace kvq::python

#pragma once
// Counts heap allocations made on this thread while a scope is alive, and makes a
// chosen one fail, through a replacement of the global operator new linked into the
// test binary.
#include <cstddef>

namespace kvq::test {

std::size_t allocations_on_this_thread() noexcept;

class AllocationCounter {
 public:
  AllocationCounter() : start_(allocations_on_this_thread()) {}
  std::size_t count() const noexcept { return allocations_on_this_thread() - start_; }

 private:
  std::size_t start_;
};

// Memory running out at a chosen point: while this lives, the `nth` allocation on this
// thread from now (1: the next one) fails with std::bad_alloc (a nothrow one returns
// null). `kOnce`: the others go through; `kFromThenOn`: every later one fails too, as
// when memory stays short, so that what a failure's handling allocates fails as well.
class FailingAllocation {
 public:
  enum Failures { kOnce, kFromThenOn };
  explicit FailingAllocation(std::size_t nth, Failures failures = kOnce) noexcept;
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  ~FailingAllocation();
  // Whether the failing allocation came.
  bool failed() const noexcept;
};

}  // namespace kvq::test

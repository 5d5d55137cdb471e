#pragma once
// Counts heap allocations made on this thread while a scope is alive, through a
// replacement of the global operator new linked into the test binary.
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

}  // namespace kvq::test

/*
 * Replaces the program's global operator new and delete so that heap allocations are counted and a
 * chosen one can be made to fail. The forms of new pass through counted_allocation_fails before
 * they take memory from malloc or aligned_alloc, and the forms of delete give it back with free.
 * The state is thread_local, so one thread's count and planned failure leave the others alone.
 */
#include "core/alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t allocation_count = 0;
thread_local std::size_t allocations_to_failure = 0;  // 0: none is to fail
thread_local bool allocation_failed = false;
thread_local bool failures_go_on = false;  // every allocation after the failing one fails too

// Counts one allocation; true when it is to fail.
bool counted_allocation_fails() noexcept {
  ++allocation_count;
  if (allocation_failed && failures_go_on) return true;
  // The countdown runs only while it is not 0. With nth = 3 two allocations go through, leaving 2
  // and then 1, and the third brings it to 0 and fails.
  if (allocations_to_failure == 0 || --allocations_to_failure != 0) return false;
  allocation_failed = true;
  return true;
}
}  // namespace

namespace kvq::test {
std::size_t allocations_on_this_thread() noexcept { return allocation_count; }

FailingAllocation::FailingAllocation(std::size_t nth, Failures failures) noexcept {
  allocations_to_failure = nth;
  allocation_failed = false;
  failures_go_on = failures == kFromThenOn;
}
FailingAllocation::~FailingAllocation() {
  // allocation_failed stays set; clearing failures_go_on is what ends a run of failures.
  allocations_to_failure = 0;
  failures_go_on = false;
}
bool FailingAllocation::failed() const noexcept { return allocation_failed; }
}  // namespace kvq::test

void* operator new(std::size_t size) {
  if (counted_allocation_fails()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards without counting, so an array counts once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counted_allocation_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (counted_allocation_fails()) throw std::bad_alloc();
  const std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc may require: 20 bytes
  // at alignment 16 become 32.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// Preloaded into the compilers (cmake/KvqCompilerLauncher.cmake): every private anonymous
// mapping they make is marked for transparent huge pages. Where the kernel gives huge pages
// only to memory marked so (the "madvise" setting), g++'s garbage-collected heap, which
// takes its pages straight from mmap and grows to gigabytes, otherwise lives on 4 KB pages:
// the compiler then spends its time in page faults and TLB misses. The objects written are
// the same byte for byte.
//
// The mapping is made by the system call itself rather than by looking up libc's mmap: the
// look-up may allocate, and the allocator preloaded beside this maps its memory here.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

static_assert(sizeof(off_t) == 8, "mmap64 below shares mmap's signature only where off_t has 64 bits");

extern "C" {

void* mmap(void* address, std::size_t length, int protection, int flags, int file, off_t offset) noexcept {
  void* mapped = reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, file, offset));
  // Thread stacks stay on small pages: a huge page there would be mostly unused.
  constexpr int heap_like = MAP_PRIVATE | MAP_ANONYMOUS;
  if (mapped != MAP_FAILED && (flags & heap_like) == heap_like && (flags & MAP_STACK) == 0)
    madvise(mapped, length, MADV_HUGEPAGE);
  return mapped;
}

// What programs built for large files call: the same function where off_t has 64 bits.
void* mmap64(void* address, std::size_t length, int protection, int flags, int file, off_t offset) noexcept
    __attribute__((alias("mmap")));
}

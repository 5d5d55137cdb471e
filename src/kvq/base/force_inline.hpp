#pragma once
// KVQ_FORCE_INLINE: inline a function into every caller, whatever the compiler's own
// weighing says. The swap's hot path is timed with it: the wide integer math and the
// pool's steps must compile into the swap without calls.
//
// A build that is never timed configures without it (KVQ_FORCED_INLINING=OFF, the
// sanitizer and clang builds): forced, each caller of the math compiles its own copy, and
// the pool's two largest sanitized batches took 106 and 72 CPU s against 85 and 56. The
// checks are the same either way; only where the compiler places the code differs.
#if defined(KVQ_NO_FORCED_INLINING)
#define KVQ_FORCE_INLINE
#else
#define KVQ_FORCE_INLINE __attribute__((always_inline))
#endif

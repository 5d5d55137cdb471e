#pragma once
// The single-limb steps of long division over 64-bit limbs. Each quotient limb of a
// wide division comes from a 2-by-1 or 3-by-2-limb step that multiplies by a
// precomputed reciprocal of the divisor's top limbs (Möller and Granlund, "Improved
// division by invariant integers"), so a division pays for the slow hardware divide
// once, for the reciprocal, rather than once per limb.
#include <cstdint>

#include "kvq/base/force_inline.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::wideint::detail {

using Limb = std::uint64_t;

constexpr Limb hi(u128 x) noexcept { return static_cast<Limb>(x >> 64); }
constexpr Limb lo(u128 x) noexcept { return static_cast<Limb>(x); }
constexpr u128 join(Limb h, Limb l) noexcept { return (u128{h} << 64) | l; }

struct QuotRem {
  Limb quot;
  Limb rem;
};

// (h:l) / d for h < d, so that the quotient fits one limb.
constexpr QuotRem divide_2by1_hw(Limb h, Limb l, Limb d) noexcept {
#if defined(__x86_64__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    // The compiler's 128-bit division is a library call that cannot know h < d.
    Limb q, r;
    asm("divq %4" : "=a"(q), "=d"(r) : "a"(l), "d"(h), "rm"(d) : "cc");
    return {q, r};
  }
#endif
  const u128 n = join(h, l);
  return {static_cast<Limb>(n / d), static_cast<Limb>(n % d)};
}

// floor((2^128 - 1) / d) - 2^64 for a normalised d (top bit set).
constexpr Limb reciprocal_2by1(Limb d) noexcept { return divide_2by1_hw(~d, ~Limb{0}, d).quot; }

// The reciprocal of the normalised two-limb divisor (d1:d0), for divide_3by2.
KVQ_FORCE_INLINE constexpr Limb reciprocal_3by2(Limb d1, Limb d0) noexcept {
  Limb v = reciprocal_2by1(d1);
  Limb p = d1 * v;
  p += d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = u128{v} * d0;
  p += hi(t);
  if (p < hi(t)) {
    --v;
    if (join(p, lo(t)) >= join(d1, d0)) --v;
  }
  return v;
}

// (u1:u0) / d for a normalised d and u1 < d, with v = reciprocal_2by1(d).
constexpr QuotRem divide_2by1(Limb u1, Limb u0, Limb d, Limb v) noexcept {
  const u128 q = u128{v} * u1 + join(u1, u0);
  Limb q1 = hi(q) + 1;
  const Limb q0 = lo(q);
  Limb r = u0 - q1 * d;
  if (r > q0) {
    --q1;
    r += d;
  }
  if (r >= d) [[unlikely]] {
    ++q1;
    r -= d;
  }
  return {q1, r};
}

// (u2:u1:u0) / (d1:d0) for a normalised divisor and (u2:u1) < (d1:d0), with
// v = reciprocal_3by2(d1, d0). The remainder goes to `rem`.
constexpr Limb divide_3by2(Limb u2, Limb u1, Limb u0, Limb d1, Limb d0, Limb v, u128& rem) noexcept {
  const u128 q = u128{v} * u2 + join(u2, u1);
  Limb q1 = hi(q);
  const Limb q0 = lo(q);
  const Limb r1 = u1 - q1 * d1;
  const u128 d = join(d1, d0);
  u128 r = join(r1, u0) - u128{d0} * q1 - d;
  ++q1;
  if (hi(r) >= q0) {
    --q1;
    r += d;
  }
  if (r >= d) [[unlikely]] {
    ++q1;
    r -= d;
  }
  rem = r;
  return q1;
}

}  // namespace kvq::wideint::detail

#pragma once
// Lane types for evaluating one computation on several values at once with
// exactly the IEEE operations of the scalar code: `double` is one lane,
// `LanePack<N, U>` is U machine vectors of type N, kept apart so they stay in
// registers (a single oversized vector type is spilled to memory by the
// compiler). The same kernel source is instantiated for both, so a value
// computed in any lane is the value the scalar instantiation gives.
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace kvq::metrics::detail {

using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

template <typename N, int U>
struct LanePack {
  static constexpr std::size_t kPerVector = sizeof(N) / sizeof(N{}[0]);
  static constexpr std::size_t kLanes = kPerVector * U;
  N v[U];
};

template <typename V>
inline constexpr std::size_t lanes_of = 1;
template <typename N, int U>
inline constexpr std::size_t lanes_of<LanePack<N, U>> = LanePack<N, U>::kLanes;

namespace lane_ops {

// A machine vector read from or written to memory aligned for a double only (a
// series may start at any point of its buffer). Declared by typedef: clang
// ignores an `aligned` that lowers the alignment in an alias declaration's type,
// and would then move the vector with an instruction that faults on anything
// less than its whole size.
template <typename N>
struct UnalignedOf {
  typedef N type __attribute__((aligned(alignof(double)), __may_alias__));
};
template <typename N>
using Unaligned = typename UnalignedOf<N>::type;
static_assert(alignof(Unaligned<Double2>) == alignof(double) && alignof(Unaligned<Double4>) == alignof(double));

}  // namespace lane_ops

// Element-wise on each machine vector. (No helper taking a machine vector by
// value: outside AVX code such a parameter is passed differently, and unoptimised
// builds then lose half of each vector.)
#define KVQ_LANE_OPERATOR(op)                                                                        \
  template <typename N, int U>                                                                       \
  [[gnu::always_inline]] inline auto operator op(const LanePack<N, U>& a, const LanePack<N, U>& b) { \
    LanePack<decltype(a.v[0] op b.v[0]), U> r;                                                       \
    for (int j = 0; j < U; ++j) r.v[j] = a.v[j] op b.v[j];                                           \
    return r;                                                                                        \
  }
KVQ_LANE_OPERATOR(+)
KVQ_LANE_OPERATOR(-)
KVQ_LANE_OPERATOR(*)
KVQ_LANE_OPERATOR(/)
KVQ_LANE_OPERATOR(<)
KVQ_LANE_OPERATOR(>)
KVQ_LANE_OPERATOR(!=)
#undef KVQ_LANE_OPERATOR

template <typename V>
[[gnu::always_inline]] inline V splat(double x) {
  if constexpr (std::is_same_v<V, double>) {
    return x;
  } else {
    V r;
    for (auto& n : r.v) {
      for (std::size_t k = 0; k < V::kPerVector; ++k) n[k] = x;
    }
    return r;
  }
}

// The values at p, p + 1, … one per lane.
template <typename V>
[[gnu::always_inline]] inline V load(const double* p) {
  if constexpr (std::is_same_v<V, double>) {
    return *p;
  } else {
    V r;
    using N = std::remove_cvref_t<decltype(r.v[0])>;
    for (std::size_t j = 0; j < std::size(r.v); ++j)
      r.v[j] = *reinterpret_cast<const lane_ops::Unaligned<N>*>(p + j * V::kPerVector);
    return r;
  }
}

template <typename V>
[[gnu::always_inline]] inline void store(double* p, const V& x) {
  if constexpr (std::is_same_v<V, double>) {
    *p = x;
  } else {
    using N = std::remove_cvref_t<decltype(x.v[0])>;
    for (std::size_t j = 0; j < std::size(x.v); ++j)
      *reinterpret_cast<lane_ops::Unaligned<N>*>(p + j * V::kPerVector) = x.v[j];
  }
}

// a where the comparison `mask` held, b elsewhere.
[[gnu::always_inline]] inline double select(bool mask, double a, double b) { return mask ? a : b; }

template <typename M, typename N, int U>
[[gnu::always_inline]] inline LanePack<N, U> select(const LanePack<M, U>& mask, const LanePack<N, U>& a,
                                                    const LanePack<N, U>& b) {
  LanePack<N, U> r;
  for (int j = 0; j < U; ++j) r.v[j] = mask.v[j] ? a.v[j] : b.v[j];
  return r;
}

// acc + x where `mask` holds, acc elsewhere. A pack adds +0.0 in the lanes
// left out, which gives acc back unless acc is -0.0; one lane skips the addition.
[[gnu::always_inline]] inline double add_where(bool mask, double acc, double x) { return mask ? acc + x : acc; }

template <typename M, typename N, int U>
[[gnu::always_inline]] inline LanePack<N, U> add_where(const LanePack<M, U>& mask, const LanePack<N, U>& acc,
                                                       const LanePack<N, U>& x) {
  LanePack<N, U> r;
  for (int j = 0; j < U; ++j) r.v[j] = acc.v[j] + (mask.v[j] ? x.v[j] : N{});
  return r;
}

// A scalar function applied to every lane (the once-per-window steps: sqrt, pow).
template <typename V, typename F>
[[gnu::always_inline]] inline V each_lane(V x, F f) {
  if constexpr (std::is_same_v<V, double>) {
    return f(x);
  } else {
    for (auto& n : x.v) {
      for (std::size_t k = 0; k < V::kPerVector; ++k) n[k] = f(n[k]);
    }
    return x;
  }
}

}  // namespace kvq::metrics::detail

// Division of the fixed-width types: long division (detail/knuth_division.hpp) of their
// used limbs, and a shift for a power-of-two divisor.
#include "kvq/wideint/division.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "kvq/base/panic.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::wideint {
namespace {

using detail::Limb;
using detail::spill_right;

// Whether the dn-limb value d (top limb non-zero) is a power of two.
bool is_power_of_two(const Limb* d, int dn) {
  for (int i = 0; i < dn - 1; ++i)
    if (d[i] != 0) return false;
  return (d[dn - 1] & (d[dn - 1] - 1)) == 0;
}

// Divides by the power of two d (dn limbs): a shift and a mask.
void divide_by_power_of_two(const Limb* u, int un, const Limb* d, int dn, Limb* q, Limb* r) {
  const unsigned bit = static_cast<unsigned>(std::countr_zero(d[dn - 1]));
  const int words = dn - 1;
  for (int i = 0; i + words < un; ++i)
    q[i] = (u[i + words] >> bit) | (i + words + 1 < un ? spill_right(u[i + words + 1], bit) : 0);
  for (int i = 0; i < words; ++i) r[i] = u[i];
  r[words] = u[words] & (d[dn - 1] - 1);
}

// Divides the operands' used limbs, with the divisor's limb count from the fixed width;
// panics on a zero divisor. The caller zeroes q and r whole beforehand: zeroing only the
// limbs left unwritten makes the wide loads that copy them out stall on narrow stores.
template <std::size_t N, std::size_t M>
void divide(const std::array<Limb, N>& u, const std::array<Limb, M>& d, std::array<Limb, N>& q,
            std::array<Limb, M>& r) {
  const int dn = used_limbs(d.data(), static_cast<int>(M));
  if (dn == 0) kvq::panic(kvq::kDivideByZero);
  const int un = used_limbs(u.data(), static_cast<int>(N));
  if (dn > 1 && un >= dn && is_power_of_two(d.data(), dn))
    return divide_by_power_of_two(u.data(), un, d.data(), dn, q.data(), r.data());
  detail::divide_limbs<static_cast<int>(N), static_cast<int>(M)>(u.data(), un, d.data(), dn, q.data(), r.data());
}

}  // namespace

// The results are assembled from separately zeroed limb arrays: zeroing a whole 96- or
// 128-byte result at once costs a slow string instruction on x86-64.
U256DivMod divmod(const U256& dividend, const U256& divisor) {
  std::array<Limb, 4> q{}, r{};
  divide(dividend.limbs, divisor.limbs, q, r);
  U256DivMod result;
  result.quot.limbs = q;
  result.rem.limbs = r;
  return result;
}

U512DivMod divmod(const U512& dividend, const U256& divisor) {
  std::array<Limb, 8> q{};
  std::array<Limb, 4> r{};
  divide(dividend.limbs, divisor.limbs, q, r);
  U256 rem;
  rem.limbs = r;
  return {U512{q}, rem};
}

DivMod<U512, U512> divmod(const U512& dividend, const U512& divisor) {
  std::array<Limb, 8> q{}, r{};
  divide(dividend.limbs, divisor.limbs, q, r);
  return {U512{q}, U512{r}};
}

}  // namespace kvq::wideint

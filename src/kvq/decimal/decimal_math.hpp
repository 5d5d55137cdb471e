#pragma once
// Powers and the transcendental functions of decimals, computed in decimal
// fixed point (never in floating point). Each gives NaN for a NaN argument, an
// argument outside its domain or a result beyond the decimal's range. Results of
// the series functions are rounded to the decimal's precision and carry no
// trailing fraction zeros.
#include <cstdint>

#include "kvq/decimal/decimal.hpp"

namespace kvq::decimal {

// base^exponent: exponent 0 gives 1, base 0 gives 0, base 1 gives 1, exponent 1
// the base. An integral exponent (after normalising) goes through powi; any other
// gives exp(exponent * ln|base|) with the sign of the base.
Decimal pow(const Decimal& base, const Decimal& exponent);
// Square-and-multiply over checked products; a negative exponent is 1 / base^|e|;
// NaN when |exponent| does not fit 32 bits or a product overflows.
Decimal powi(const Decimal& base, std::int64_t exponent);

Decimal ln(const Decimal& x);     // x > 0
Decimal log10(const Decimal& x);  // x > 0
Decimal exp(const Decimal& x);    // e^x; for x < 0, 1 / e^|x| (NaN when e^|x| overflows)
Decimal sqrt(const Decimal& x);   // x >= 0
Decimal erf(const Decimal& x);
Decimal normal_cdf(const Decimal& x);  // (1 + erf(x / sqrt 2)) / 2

}  // namespace kvq::decimal

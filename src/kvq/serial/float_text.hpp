#pragma once
// The three ways the system prints a 64-bit float. All are the shortest decimal
// text that reads back as the same double; they differ in when an exponent is used.
#include <string>

namespace kvq::serial {

// Display form: never an exponent, no forced decimal point: 1.5, 0.25, 1000000.
// NaN is "NaN", infinities "inf" / "-inf".
std::string float_plain(double v);

// Debug form: at least one decimal (1.0), exponent for magnitudes >= 1e16 and
// non-zero magnitudes below 1e-4 (1e16, 1e-5, 1.5e-7). NaN "NaN", "inf", "-inf".
std::string float_debug(double v);

// JSON form: 1.0, 0.001234, 0.00001, 1e16, 1.5e-7 (exponent below 1e-5 and from
// 1e16). A non-finite value has no JSON form; callers write null.
std::string float_json(double v);
void append_float_json(std::string& out, double v);

}  // namespace kvq::serial

/*
 * Renders an arithmetic failure as text: fixed words for three kinds, a prefix and the stored
 * condition for Custom.
 */
#include "kvq/uniswap_v3/math/math_error.hpp"

#include <ostream>

namespace kvq::uniswap_v3 {

std::string MathError::message() const {
  switch (kind_) {
    case Kind::DivisionByZero: return "division by zero";
    case Kind::Zero: return "zero";
    case Kind::Overflow: return "ovewrflow";  // the established text, misspelling included
    // Custom leaves the switch, as its text has to be assembled from condition_.
    case Kind::Custom: break;
  }
  std::string text = "failed condition: ";
  text += condition_;
  return text;
}

std::ostream& operator<<(std::ostream& out, const MathError& error) { return out << error.message(); }

}  // namespace kvq::uniswap_v3

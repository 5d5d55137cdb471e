#include "kvq/uniswap_v3/math/error.hpp"

#include <ostream>

namespace kvq::uniswap_v3 {

std::string Error::message() const {
  if (const MathError* math = math_error()) return math->message();
  return std::string(std::get<std::string_view>(cause_));
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message(); }

}  // namespace kvq::uniswap_v3

#pragma once
// A number that tells oracle objects apart for as long as the process runs: every
// object made, copied or assigned to takes one no other object has had, so that what
// a caller kept from one oracle (a route to a pair's source) is never read from another
// that took its place.
#include <cstdint>

namespace kvq::spot {

class OracleIdentity {
 public:
  OracleIdentity() noexcept : value_(next()) {}
  OracleIdentity(const OracleIdentity& /*other*/) noexcept : value_(next()) {}
  OracleIdentity& operator=(const OracleIdentity& /*other*/) noexcept {
    value_ = next();
    return *this;
  }
  ~OracleIdentity() = default;

  std::uint64_t value() const noexcept { return value_; }

 private:
  // Never 0, which stands for no oracle.
  static std::uint64_t next() noexcept;

  std::uint64_t value_;
};

}  // namespace kvq::spot

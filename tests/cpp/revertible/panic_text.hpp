#pragma once
// The text a call stops the run with, or "<no panic>".
#include <string>

#include "kvq/base/panic.hpp"

namespace kvq::testing {

template <class F>
std::string panic_text(F&& f) {
  try {
    f();
  } catch (const Panic& p) {
    return p.what();
  }
  return "<no panic>";
}

}  // namespace kvq::testing

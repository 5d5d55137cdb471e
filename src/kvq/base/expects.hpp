#pragma once
// Preconditions that a caller must meet, checked in development builds.
//
//   KVQ_EXPECTS(scale <= kMaxScale);
//
// With KVQ_CHECK_PRECONDITIONS defined (the CMake option of that name, on in the
// sanitizer preset) a false condition stops the run with kvq::Panic
// "precondition failed: <condition>". Otherwise the condition is compiled, so it
// stays well-formed, but never evaluated: hot paths pay nothing in release builds.
// A function whose only throw is such a check is declared
// KVQ_NOEXCEPT_UNLESS_CHECKED, so that a failed check is a Panic there too, never
// std::terminate.
#include <string>

#include "kvq/base/panic.hpp"

namespace kvq {

#ifdef KVQ_CHECK_PRECONDITIONS
inline constexpr bool kPreconditionsChecked = true;
#else
inline constexpr bool kPreconditionsChecked = false;
#endif

[[noreturn]] inline void precondition_failed(const char* condition) {
  throw Panic(std::string("precondition failed: ") + condition);
}

}  // namespace kvq

#ifdef KVQ_CHECK_PRECONDITIONS
#define KVQ_EXPECTS(condition) ((condition) ? static_cast<void>(0) : ::kvq::precondition_failed(#condition))
#else
#define KVQ_EXPECTS(condition) static_cast<void>(sizeof(!(condition)))
#endif

#define KVQ_NOEXCEPT_UNLESS_CHECKED noexcept(!::kvq::kPreconditionsChecked)

#pragma once
// Fixed texts with which the run stops when a change log or a container it undoes is
// found broken. They are part of what users see (Python's PanicException), so they
// never change.
namespace kvq::revertible::stop_text {

inline constexpr const char* kMissingEntry = "called `Option::unwrap()` on a `None` value";
inline constexpr const char* kPoisonedLog = "called `Result::unwrap()` on an `Err` value";
inline constexpr const char* kRemovalIndex = "removal index (is {}) should be < len (is {})";
inline constexpr const char* kInsertionIndex = "insertion index (is {}) should be <= len (is {})";
inline constexpr const char* kWrongChangeType =
    "internal error: entered unreachable code: failed to revert, expected change of type {}, "
    "this should be unreachable, there is a big problem somewhere";
inline constexpr const char* kMissingProtocolState =
    "protocols should always exist in shared state if they exist in the simulator";
inline constexpr const char* kGuardDroppedInUse = "Guard dropped while reference was in use";
inline constexpr const char* kPoisonedReference =
    "Poisonable pointer is poisoned, reference has been accessed after lifetime end";

}  // namespace kvq::revertible::stop_text

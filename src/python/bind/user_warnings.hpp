#pragma once
// How the warnings native code kept for the user (kvq/base/user_warnings.hpp) reach
// Python: at the binding's next return to the interpreter, each through the standard
// `warnings` module as a RuntimeWarning (they are about the process's surroundings, not
// about what a document asks, which is DocumentWarning's), attributed to the Python
// code that made the call, so that its filters apply.
namespace kvq::py {

// Gives the kept warnings. With an exception pending (the call failed), that exception
// stays the call's outcome, one a filter raised instead of a warning chained to it as
// its context; otherwise false when a filter raised, that exception then pending.
// Needs the interpreter lock.
bool give_user_warnings() noexcept;

}  // namespace kvq::py

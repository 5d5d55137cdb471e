#pragma once
// Warnings for the user that native code comes upon where it cannot give them to the
// user's language itself (on a worker thread, or deep inside a call): kept for the
// process until the binding next returns to the interpreter, which gives them through
// the language's own warnings. A forked child starts with none: what its parent kept
// is the parent's to give.
#include <string>
#include <vector>

namespace kvq {

// Keeps `text` to be given to the user.
void post_user_warning(std::string text);
// Whether a warning may be kept: one atomic load, cheap enough for every return.
bool user_warnings_posted() noexcept;
// The kept warnings, oldest first, no longer kept.
std::vector<std::string> take_user_warnings();

}  // namespace kvq

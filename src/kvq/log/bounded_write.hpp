#pragma once
// A line of a thread that may not wait for ever (WaitHook::waits_bounded): what it would
// wait on, the line lock's holder blocked on a pipe or the pipe's reader, may be gone for
// good. Such a line is written if the lock and the output let it within a short bound,
// and dropped otherwise; once one is dropped, every later line that would wait is dropped
// at once. As the process exits, one line on the error writer says how many were.
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "kvq/log/writer.hpp"

namespace kvq::log {

// `guard` is of the line lock, held or not; it is held on return unless the line was
// dropped waiting for it. A failed write is the writer's error; a dropped line is none.
std::expected<void, std::string> write_within_bound(std::unique_lock<std::mutex>& guard, std::string_view rest,
                                                    Writer& out, Writer& errors);

}  // namespace kvq::log

#pragma once
// The log's wait hook for this module: a thread that holds the interpreter lock lets go
// of it while it waits inside the log (for the line lock, or for a full pipe's reader,
// which in a notebook kernel is a thread of this process that needs the lock to run).
// A thread that does not hold it waits as it is.
namespace kvq::python {

void release_interpreter_lock_while_the_log_waits() noexcept;

}  // namespace kvq::python

#pragma once
// What a thread does before it waits inside the log (for the line lock, or for a reader
// to make room in a pipe) and after. An application whose threads hold a lock of their
// own while they log, which the reader needs (an interpreter's), installs a hook that
// lets go of that lock for the wait; the log itself knows nothing of it. A line that
// neither waits for the lock nor for its write never calls the hook. A thread that waits
// for another one whose log line may be waiting so (a task on a worker) steps aside too.
// A hook may end the thread as it steps back (a runtime that ends threads asking for
// its lock unwinds them from there): nothing on the way is noexcept.
namespace kvq::log {

struct WaitHook {
  // Called before a wait; what it returns is handed to `step_back` after the wait.
  void* (*step_aside)();
  void (*step_back)(void* token);
  // Whether this thread may not wait for ever: what it would wait on may be gone for
  // good (the thread ending an interpreter, whose other threads it has ended, readers of
  // the output included). Null: every thread waits as long as it must.
  bool (*waits_bounded)() = nullptr;
};

// Installs `hook` (of static storage; null: none) for every thread, from their next wait.
void set_wait_hook(const WaitHook* hook) noexcept;

// The hook's two halves around one wait: stepped aside from construction to destruction.
class WaitAside {
 public:
  WaitAside();
  WaitAside(const WaitAside&) = delete;
  WaitAside& operator=(const WaitAside&) = delete;
  ~WaitAside() noexcept(false);

  // Whether the hook bounds this thread's wait (WaitHook::waits_bounded).
  bool bounded() const { return hook_ != nullptr && hook_->waits_bounded != nullptr && hook_->waits_bounded(); }

 private:
  const WaitHook* hook_;
  void* token_ = nullptr;
};

}  // namespace kvq::log

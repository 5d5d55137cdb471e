#pragma once
// Interrupts (Ctrl-C) while native code runs. The host (the Python module) installs
// the check; long-running loops call it between units of work and blocking waits
// call it while they wait, and either stops by throwing `Interrupted`, which the
// host turns back into its own exception. Without an installed check nothing is
// ever interrupted.
#include <atomic>
#include <chrono>
#include <exception>

namespace kvq {

class Interrupted final : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// True when an interrupt is pending; it may keep what it found for the host to report.
using InterruptCheck = bool (*)();

// How often a blocking wait looks for an interrupt.
inline constexpr std::chrono::milliseconds kInterruptPoll{50};

namespace detail {
inline std::atomic<InterruptCheck> installed_interrupt_check{nullptr};
}  // namespace detail

inline void install_interrupt_check(InterruptCheck check) noexcept {
  detail::installed_interrupt_check.store(check, std::memory_order_release);
}

// True when the installed check reports an interrupt (one that a failed step of user
// code raised counts too).
inline bool interrupt_pending() {
  const InterruptCheck check = detail::installed_interrupt_check.load(std::memory_order_acquire);
  return check != nullptr && check();
}

// Throws Interrupted when the installed check reports an interrupt.
inline void throw_if_interrupted() {
  if (interrupt_pending()) throw Interrupted();
}

}  // namespace kvq

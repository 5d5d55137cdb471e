/*
 * Brackets a wait with the hook's step_aside() and step_back(), or does nothing without a hook.
 */
#include "kvq/log/wait_hook.hpp"

#include <atomic>

namespace kvq::log {
namespace {

std::atomic<const WaitHook*> installed{nullptr};

}  // namespace

void set_wait_hook(const WaitHook* hook) noexcept { installed.store(hook, std::memory_order_release); }

// Loaded once, so both calls reach the same hook even if it is replaced meanwhile.
WaitAside::WaitAside() : hook_(installed.load(std::memory_order_acquire)) {
  if (hook_ != nullptr) token_ = hook_->step_aside();
}

WaitAside::~WaitAside() noexcept(false) {
  if (hook_ != nullptr) hook_->step_back(token_);
}

}  // namespace kvq::log

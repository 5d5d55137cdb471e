#include "kvq/base/user_warnings.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "kvq/base/per_process.hpp"

namespace kvq {
namespace {

struct Posted {
  std::mutex mutex;
  std::vector<std::string> texts;
};

// Made afresh in a forked child: a thread of the parent may have held the lock at the
// fork. Never destroyed, so that no thread finds it gone while the process exits.
constinit LifelongPerProcess<Posted> posted_of_process;

// Set after a text is kept and cleared before the texts are taken, so that a text kept
// while they are taken is at worst looked for once more. A child may inherit it set;
// its first look then finds nothing.
constinit std::atomic<bool> any_posted{false};

}  // namespace

void post_user_warning(std::string text) {
  Posted& posted = posted_of_process.get();
  {
    const std::scoped_lock lock(posted.mutex);
    posted.texts.push_back(std::move(text));
  }
  any_posted.store(true, std::memory_order_release);
}

bool user_warnings_posted() noexcept { return any_posted.load(std::memory_order_acquire); }

std::vector<std::string> take_user_warnings() {
  any_posted.store(false, std::memory_order_release);
  Posted& posted = posted_of_process.get();
  std::vector<std::string> taken;
  const std::scoped_lock lock(posted.mutex);
  taken.swap(posted.texts);
  return taken;
}

}  // namespace kvq

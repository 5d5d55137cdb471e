#include "bind/deferred_drops.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "kvq/base/per_process.hpp"

namespace kvq::py {
namespace {

// Left by threads that did not hold the lock. Made afresh in a forked child: a thread
// of the parent may have held its mutex at the fork. The parent's references stay
// uncounted there, which costs the child nothing.
struct WithoutTheLock {
  std::mutex mutex;
  std::vector<PyObject*> objects;
};

constinit LifelongPerProcess<WithoutTheLock> left_without_the_lock;

void leave_without_the_lock(const std::vector<PyObject*>& objects) {
  WithoutTheLock& left = left_without_the_lock.get();
  std::scoped_lock lock(left.mutex);
  left.objects.insert(left.objects.end(), objects.begin(), objects.end());
}

std::vector<PyObject*> take_left_here();

// Left by this thread under the lock; at the thread's exit, what is left waits with
// those left without the lock.
struct LeftHere {
  std::vector<PyObject*> objects;
  LeftHere() = default;
  LeftHere(const LeftHere&) = delete;
  LeftHere& operator=(const LeftHere&) = delete;
  ~LeftHere() {
    if (objects.empty()) return;
    try {
      leave_without_the_lock(take_left_here());
    } catch (...) {  // NOLINT(bugprone-empty-catch): out of memory at a thread's exit: the objects stay
    }
  }
};

thread_local LeftHere t_left;

std::vector<PyObject*> take_left_here() {
  std::vector<PyObject*> objects = std::exchange(t_left.objects, {});
  detail::g_left_under_the_lock.fetch_sub(objects.size(), std::memory_order_relaxed);
  return objects;
}

void count_down(const std::vector<PyObject*>& objects) {
  for (PyObject* object : objects) Py_DECREF(object);
}

}  // namespace

constinit std::atomic<std::size_t> detail::g_left_under_the_lock{0};

void drop_later(PyObject* object) {
  if (!holds_interpreter_lock()) return leave_without_the_lock({object});
  t_left.objects.push_back(object);
  detail::g_left_under_the_lock.fetch_add(1, std::memory_order_relaxed);
}

void drop_left_here() {
  if (!t_left.objects.empty()) count_down(take_left_here());
}

void drop_deferred() {
  drop_left_here();
  std::vector<PyObject*> objects;
  {
    WithoutTheLock& left = left_without_the_lock.get();
    std::scoped_lock lock(left.mutex);
    objects.swap(left.objects);
  }
  count_down(objects);
}

}  // namespace kvq::py

#include "kvq/revertible/owned_ref.hpp"

namespace kvq::revertible {

OwnedRefGuard& OwnedRefGuard::operator=(OwnedRefGuard&& other) noexcept {
  if (this != &other) {
    if (cell_) cell_->poisoned.store(true);
    cell_ = std::move(other.cell_);
  }
  return *this;
}

void OwnedRefGuard::release() {
  if (!cell_) return;
  std::unique_lock lock(cell_->lock, std::try_to_lock);
  if (!lock.owns_lock()) panic(stop_text::kGuardDroppedInUse);
  cell_->poisoned.store(true);
  lock.unlock();
  cell_.reset();
}

OwnedRefGuard::~OwnedRefGuard() {
  // A guard left unreleased (the call unwound with an error) still ends the references'
  // lifetime; a destructor cannot stop the run, so the in-use check is skipped here.
  if (cell_) cell_->poisoned.store(true);
}

}  // namespace kvq::revertible

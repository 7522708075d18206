/*
 * Keeps the single child under a mutex; shutdown empties the slot first, then kills and reaps the
 * child outside the lock.
 */
#include "process_manager.h"

#include <iostream>

namespace tully {

void ProcessManager::set_child(ChildProcess child) {
  std::lock_guard guard(lock_);
  child_ = std::move(child);
}

void ProcessManager::shutdown() {
  std::optional<ChildProcess> child;
  {
    std::lock_guard guard(lock_);
    // Swapping the child out under the lock is what makes a second shutdown find an empty slot.
    child.swap(child_);
  }
  if (!child) return;
  if (auto killed = child->kill(); !killed) {
    std::cerr << "Failed to stop stack process: " << killed.error().message << std::endl;
  }
  (void)child->wait();
}

bool ProcessManager::has_child() const {
  std::lock_guard guard(lock_);
  return child_.has_value();
}

}  // namespace tully

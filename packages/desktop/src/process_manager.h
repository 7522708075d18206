// The host's one child slot: the stack it launched, held from start-up until the application exits.
#pragma once

#include <mutex>
#include <optional>

#include "child_process.h"

namespace tully {

class ProcessManager {
 public:
  // Takes the child; a child already in the slot is released without being stopped.
  void set_child(ChildProcess child);
  // Kills (SIGKILL) and reaps the tracked child, leaving the slot empty; a second call does nothing.
  void shutdown();
  bool has_child() const;

 private:
  // Only the UI thread uses the slot; the lock is there because it is application-wide state. std::mutex cannot
  // be left unusable by a failed holder, so the slot is always usable.
  mutable std::mutex lock_;
  std::optional<ChildProcess> child_;
};

}  // namespace tully

// The processes of one run, found through /proc: the runner's descendants (Chromium starts detached in a process
// group of its own), the processes carrying a run's marker, their memory, and ending them all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace tully::automation {

// Marks this process as a child subreaper, so descendants of a runner whose parent dies are reparented here and can
// be found and reaped. Idempotent.
void become_child_subreaper();

struct ProcessInfo {
  pid_t pid = 0, ppid = 0, pgid = 0;
  char state = '?';
};
// Every process /proc shows now (those that vanish while reading are skipped).
std::vector<ProcessInfo> list_processes();

// All descendants of `root` (not `root` itself), by parent links.
std::vector<pid_t> descendants_of(pid_t root, const std::vector<ProcessInfo>& processes);

// Processes of this user whose environment holds TULLY_RUN_ID=<one of run_ids>, plus the processes in their groups
// and below them (a process that hides its environment is still found through its parent or group).
std::vector<pid_t> marked_processes(const std::set<std::string>& run_ids);

// Memory of `root` and its descendants, in bytes: their proportional set sizes (shared pages split among them).
std::size_t tree_resident_bytes(pid_t root);

// SIGKILLs `root`'s process group, every descendant and the group of each (found before the first kill), and every
// process carrying `run_id`'s marker; repeats until none is left (bounded), then reaps the ones that became this
// process's children. `root` itself is not reaped (its caller waits for it to read its status); when it already was
// (`root_reaped`), its pid may belong to someone else by now and only the marker and the run's groups are followed.
void kill_run_processes(pid_t root, const std::string& run_id, bool root_reaped = false);

// Reaps, without blocking, the children of this process that have exited and are in one of `groups` or listed in
// `pids`, except `keep`.
void reap_exited_children(const std::set<pid_t>& groups, const std::set<pid_t>& pids, pid_t keep = 0);

}  // namespace tully::automation

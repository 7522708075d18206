#include "automation/process_tree.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace tully::automation {
namespace {

constexpr std::size_t kMaxEnvironBytes = 1 << 20;

std::string proc_path(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

std::string read_small_file(const std::string& path, std::size_t cap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(cap);
  in.read(text.data(), static_cast<std::streamsize>(cap));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool read_stat(pid_t pid, ProcessInfo& info) {
  std::string stat = read_small_file(proc_path(pid, "stat"), 4096);
  // The command name (field 2) may hold spaces and parentheses: the fields after it start past the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  std::istringstream fields(stat.substr(close + 2));
  long ppid = 0, pgid = 0;
  if (!(fields >> info.state >> ppid >> pgid)) return false;
  info.pid = pid;
  info.ppid = static_cast<pid_t>(ppid);
  info.pgid = static_cast<pid_t>(pgid);
  return true;
}

bool owned_by_me(pid_t pid) {
  struct stat st {};
  return ::stat(proc_path(pid, "").c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool carries_marker(pid_t pid, const std::set<std::string>& run_ids) {
  std::string environ = read_small_file(proc_path(pid, "environ"), kMaxEnvironBytes);
  static constexpr std::string_view kPrefix = "TULLY_RUN_ID=";
  std::size_t start = 0;
  while (start < environ.size()) {
    std::size_t end = environ.find('\0', start);
    if (end == std::string::npos) end = environ.size();
    std::string_view entry(environ.data() + start, end - start);
    if (entry.substr(0, kPrefix.size()) == kPrefix && run_ids.count(std::string(entry.substr(kPrefix.size()))))
      return true;
    start = end + 1;
  }
  return false;
}

std::map<pid_t, std::vector<pid_t>> children_by_parent(const std::vector<ProcessInfo>& processes) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& p : processes) children[p.ppid].push_back(p.pid);
  return children;
}

void add_subtree(pid_t root, const std::map<pid_t, std::vector<pid_t>>& children, std::set<pid_t>& out) {
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    pid_t next = pending.back();
    pending.pop_back();
    auto found = children.find(next);
    if (found == children.end()) continue;
    for (pid_t child : found->second)
      if (out.insert(child).second) pending.push_back(child);
  }
}

// A run is many processes (Node, the browser and its helpers) that map the same libraries and shared memory: summing
// their RSS counts those pages once per process and stops healthy runs. The proportional set size splits each shared
// page among its users, so the sum is what the run really holds. RSS only where smaps_rollup is missing.
std::size_t resident_bytes(pid_t pid) {
  const std::string rollup = read_small_file(proc_path(pid, "smaps_rollup"), 4096);
  if (auto at = rollup.find("\nPss:"); at != std::string::npos) {
    std::istringstream line(rollup.substr(at + 5));
    std::size_t kib = 0;
    if (line >> kib) return kib * 1024;
  }
  std::istringstream statm(read_small_file(proc_path(pid, "statm"), 256));
  std::size_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

void become_child_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> processes;
  DIR* dir = ::opendir("/proc");
  if (!dir) return processes;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    ProcessInfo info;
    if (read_stat(pid, info)) processes.push_back(info);
  }
  ::closedir(dir);
  return processes;
}

std::vector<pid_t> descendants_of(pid_t root, const std::vector<ProcessInfo>& processes) {
  std::set<pid_t> found;
  add_subtree(root, children_by_parent(processes), found);
  return {found.begin(), found.end()};
}

std::vector<pid_t> marked_processes(const std::set<std::string>& run_ids) {
  if (run_ids.empty()) return {};
  const pid_t self = ::getpid();
  auto processes = list_processes();
  std::set<pid_t> marked;
  for (const auto& p : processes)
    if (p.pid != self && owned_by_me(p.pid) && carries_marker(p.pid, run_ids)) marked.insert(p.pid);
  // A process may hide its environment (Chromium's helpers are not dumpable): take what lives in a marked process's
  // group or below a marked process too.
  std::set<pid_t> found = marked;
  auto children = children_by_parent(processes);
  for (pid_t pid : marked) add_subtree(pid, children, found);
  for (const auto& p : processes)
    if (marked.count(p.pgid)) found.insert(p.pid);
  found.erase(self);
  return {found.begin(), found.end()};
}

std::size_t tree_resident_bytes(pid_t root) {
  std::size_t total = resident_bytes(root);
  for (pid_t pid : descendants_of(root, list_processes())) total += resident_bytes(pid);
  return total;
}

void reap_exited_children(const std::set<pid_t>& groups, const std::set<pid_t>& pids, pid_t keep) {
  const pid_t self = ::getpid();
  for (const auto& p : list_processes()) {
    if (p.ppid != self || p.pid == keep || !(groups.count(p.pgid) || pids.count(p.pid))) continue;
    int status = 0;
    ::waitpid(p.pid, &status, WNOHANG);
  }
}

void kill_run_processes(pid_t root, const std::string& run_id, bool root_reaped) {
  const pid_t self = ::getpid();
  const pid_t own_group = ::getpgrp();
  // Once the runner is reaped its pid may be reused: it is then neither signalled nor followed, and its group only
  // through the run's own processes that are still in it.
  std::set<pid_t> groups;
  if (!root_reaped) groups.insert(root);  // the runner leads a group of its own
  std::set<pid_t> pids;
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (true) {
    auto processes = list_processes();
    std::map<pid_t, const ProcessInfo*> by_pid;
    for (const auto& p : processes) by_pid[p.pid] = &p;
    // Everything of the run still there: below the runner, carrying its marker, or orphans reparented to this
    // process from one of the run's groups.
    std::set<pid_t> batch;
    if (!root_reaped)
      for (pid_t pid : descendants_of(root, processes)) batch.insert(pid);
    for (pid_t pid : marked_processes({run_id})) batch.insert(pid);
    for (const auto& p : processes)
      if (p.ppid == self && p.pid != root && groups.count(p.pgid)) batch.insert(p.pid);
    batch.erase(root);
    batch.erase(self);

    bool alive = false;
    for (pid_t pid : batch) {
      auto info = by_pid.find(pid);
      if (info == by_pid.end()) continue;
      pids.insert(pid);
      if (info->second->state != 'Z') alive = true;
      if (info->second->pgid > 1 && info->second->pgid != own_group) groups.insert(info->second->pgid);
    }
    bool root_alive = !root_reaped && by_pid.count(root) && by_pid[root]->state != 'Z';
    if ((!alive && !root_alive && batch.empty()) || std::chrono::steady_clock::now() > give_up) break;

    for (pid_t group : groups)
      if (group != own_group) ::killpg(group, SIGKILL);
    for (pid_t pid : batch) ::kill(pid, SIGKILL);
    if (root_alive) ::kill(root, SIGKILL);
    reap_exited_children(groups, pids, root);
    std::this_thread::sleep_for(5ms);
  }
  reap_exited_children(groups, pids, root);  // the runner itself is reaped by its caller, to read its status
}

}  // namespace tully::automation

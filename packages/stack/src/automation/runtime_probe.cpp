/*
 * Checks whether browser runs can work here by starting the runner's probe mode with the same
 * isolation as a real run, then turning its one-line JSON report into a status for each component.
 * Each failure carries a code and a message that names the fix. probe_runtime checks that Node is
 * executable, then run_probe_process captures capped output and ends every process the probe
 * started. read_report, or a fallback built from stderr, then fills in the statuses. RuntimeProbe
 * keeps one cached status behind a mutex, so concurrent callers wait for a single probe already in
 * flight instead of each starting their own.
 */
#include "automation/runtime_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "automation/process_tree.hpp"
#include "automation/runner_messages.hpp"
#include "automation/spawner.hpp"
#include "http/json_reader.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace tully::automation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only the first line of stdout is parsed as the report.
constexpr std::size_t kReportCap = 64 * 1024;
// stderr is used only for the last-line excerpt in the fallback message, so less of it is kept.
constexpr std::size_t kStderrCap = 16 * 1024;

// Requires a regular file as well as the execute bit, because a directory passes X_OK too.
bool is_executable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The version is left empty, so a caller that knows it must set it again afterwards.
ComponentStatus failed(const fs::path& path, std::string code, std::string message) {
  return {false, path.string(), "", std::move(code), std::move(message)};
}

// Skips trailing newlines and blanks, then takes the text after the previous newline:
// "boom\nError: x\n\n" gives "Error: x". Empty or whitespace-only input gives "".
std::string last_line(const std::string& text) {
  std::size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return "";
  std::size_t start = text.rfind('\n', end);
  return sanitised_excerpt(text.substr(start == std::string::npos ? 0 : start + 1, end + 1), 200);
}

// When spawn_error is set, no process ran and the other fields keep their defaults.
struct ProbeOutput {
  std::string out, err;
  bool finished = false;  // exited within the cap
  int exit_code = -1;
  std::string spawn_error;
};

// Runs the probe as a process group of its own with a clean environment, like a run.
ProbeOutput run_probe_process(const RunnerCommand& command, std::chrono::milliseconds cap) {
  ProbeOutput output;
  // The marker is both the TULLY_RUN_ID that kill_run_processes looks for and the name of a
  // throwaway HOME, so concurrent probes never share a profile.
  const std::string marker = "probe-" + new_uuid();
  const fs::path home = fs::temp_directory_path() / ("tully-" + marker);
  std::error_code ignored;
  fs::create_directories(home, ignored);
  // An unset or empty PATH is replaced by a fixed system default.
  const char* path = std::getenv("PATH");
  int in[2], out[2], err[2];
  // Each failed pipe2 closes the pipes opened before it, so no descriptor is left open on these
  // paths.
  if (::pipe2(in, O_CLOEXEC) != 0) return output.spawn_error = std::strerror(errno), output;
  if (::pipe2(out, O_CLOEXEC) != 0) return ::close(in[0]), ::close(in[1]), output.spawn_error = std::strerror(errno), output;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return output.spawn_error = std::strerror(errno), output;
  }
  SpawnPlan plan{command.node,
                 command.working_dir,
                 {command.entry.string(), "--probe", "--browser=" + command.browser.string()},
                 {"PATH=" + std::string(path && *path ? path : "/usr/local/bin:/usr/bin:/bin"),
                  "HOME=" + home.string(), "TULLY_RUN_ID=" + marker},
                 in[0], out[1], err[1]};
  if (!command.compile_cache_dir.empty()) plan.env.push_back("NODE_COMPILE_CACHE=" + command.compile_cache_dir.string());
  Spawned spawned = spawn_process(plan);
  // The parent closes both stdin ends, so the probe sees end of input, and its copies of the write
  // ends, so reads reach EOF once the child side closes.
  for (int fd : {in[0], in[1], out[1], err[1]}) ::close(fd);
  // spawned.step names the step that failed. The read ends and the profile folder are then
  // removed.
  if (spawned.pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    output.spawn_error = spawned.step + ": " + std::strerror(spawned.error);
    fs::remove_all(home, ignored);
    return output;
  }
  // Non-blocking reads let drain return on an empty pipe instead of stalling the timeout loop.
  for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  // Keeps reading past cap_bytes so the child never blocks on a full pipe, but appends nothing
  // beyond the cap. With a 16384 cap and 16000 bytes held, an 8192-byte chunk adds 384.
  auto drain = [](int fd, std::string& into, std::size_t cap_bytes) {
    char chunk[8192];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
      into.append(chunk, std::min<std::size_t>(static_cast<std::size_t>(got), cap_bytes - std::min(cap_bytes, into.size())));
  };
  const auto give_up = std::chrono::steady_clock::now() + cap;
  int status = 0;
  // Each pass waits up to 100 ms for output, drains both pipes and checks for exit without
  // blocking, until the child exits or the cap passes.
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    ::poll(fds, 2, 100);
    drain(out[0], output.out, kReportCap);
    drain(err[0], output.err, kStderrCap);
    if (::waitpid(spawned.pid, &status, WNOHANG) == spawned.pid) {
      output.finished = true;
      break;
    }
  }
  // Catches output written between the last poll and the exit.
  drain(out[0], output.out, kReportCap);
  drain(err[0], output.err, kStderrCap);
  // Runs even after a clean exit, so nothing the probe started stays behind.
  kill_run_processes(spawned.pid, marker);
  // Only a child that never exited still needs reaping; the empty loop retries when a signal
  // interrupts waitpid.
  if (!output.finished) {
    while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Death by signal maps to 128 + signal, so SIGKILL (9) gives 137.
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(out[0]);
  ::close(err[0]);
  fs::remove_all(home, ignored);
  return output;
}

// Gives "" for a missing component, a non-object, or a non-string member, so callers can compare
// the result against codes with no further checks.
std::string text_of(const Json& report, const char* component, const char* member) {
  auto found = report.find(component);
  if (found == report.end() || !found->is_object()) return "";
  auto value = found->find(member);
  return value != found->end() && value->is_string() ? sanitised_excerpt(value->get<std::string>(), 300) : "";
}

bool ok_of(const Json& report, const char* component) {
  auto found = report.find(component);
  return found != report.end() && found->is_object() && found->value("ok", false) == true;
}

// from_chars reads leading digits only: "22.11.0" gives 22, while "" or "v22" leaves 0, which
// counts as too old.
int major_of(const std::string& version) {
  int major = 0;
  std::from_chars(version.data(), version.data() + version.size(), major);
  return major;
}

void read_report(const Json& report, const RunnerCommand& command, RuntimeStatus& status) {
  status.node.version = text_of(report, "node", "version");
  // The version is read first so the too-old message can quote it.
  if (major_of(status.node.version) < kMinimumNodeMajor) {
    status.node = failed(command.node, "node_too_old",
                         "Node " + status.node.version + " at " + command.node.string() +
                             " is too old: browser automation needs Node " + std::to_string(kMinimumNodeMajor) +
                             " or later. Run scripts/setup, which installs it into the tools folder.");
    // failed() cleared the version, so it is restored for display.
    status.node.version = text_of(report, "node", "version");
  }
  if (ok_of(report, "playwrightCore")) {
    status.playwright_core = {true, text_of(report, "playwrightCore", "path"),
                              text_of(report, "playwrightCore", "version"), "", ""};
  } else {
    status.playwright_core = failed(command.working_dir, "playwright_missing",
                                    "playwright-core was not found from " + command.working_dir.string() +
                                        ". Run npm ci in the workspace (scripts/setup does it).");
  }
  // A browser that is not ok and has neither known code keeps its default not-ok status with no
  // message, so problem() skips it.
  if (ok_of(report, "browser")) {
    status.browser = {true, command.browser.string(), text_of(report, "browser", "version"), "", ""};
  } else if (text_of(report, "browser", "code") == "browser_launch_failed") {
    status.browser = failed(command.browser, "browser_launch_failed",
                            "Chromium at " + command.browser.string() + " could not start (" +
                                text_of(report, "browser", "message") +
                                "). Reinstall the Debian package chromium (apt-get install --reinstall chromium).");
  } else if (text_of(report, "browser", "code") == "browser_missing") {
    status.browser = failed(command.browser, "browser_missing",
                            "Chromium was not found at " + command.browser.string() +
                                ". Install the Debian package chromium (scripts/setup installs it).");
  }
  // Keeps at most 100 string ids, each at most 100 bytes. A missing or non-array table leaves
  // portal_rules empty, while an empty array gives an empty list.
  if (auto rules = report.find("portalRules"); rules != report.end() && rules->is_array()) {
    std::vector<std::string> ids;
    for (const auto& id : *rules)
      if (id.is_string() && id.get_ref<const std::string&>().size() <= 100 && ids.size() < 100) ids.push_back(id);
    status.portal_rules = std::move(ids);
  }
}

}  // namespace

Json ComponentStatus::to_json() const {
  Json out = {{"ok", ok}, {"path", path}};
  if (!version.empty()) out["version"] = version;
  if (!code.empty()) out["code"] = code;
  if (!message.empty()) out["message"] = message;
  return out;
}

// Checks node, playwright_core, then browser; the first one that is not ok and has a message wins.
std::string RuntimeStatus::problem() const {
  for (const auto* component : {&node, &playwright_core, &browser})
    if (!component->ok && !component->message.empty()) return component->message;
  return ready ? "" : "Browser automation is not ready on this machine.";
}

Json RuntimeStatus::to_json() const {
  return {{"ready", ready},
          {"checkedAt", checked_at},
          {"node", node.to_json()},
          {"playwrightCore", playwright_core.to_json()},
          {"browser", browser.to_json()}};
}

RuntimeStatus probe_runtime(const RunnerCommand& command, std::chrono::milliseconds cap) {
  RuntimeStatus status;
  status.checked_at = iso_now();
  // Paths are filled in first, so components the probe never reaches still report where they were
  // looked for.
  status.node.path = command.node.string();
  status.playwright_core.path = command.working_dir.string();
  status.browser.path = command.browser.string();
  // Returns before spawning; the other components stay not ok with no message.
  if (!is_executable(command.node)) {
    status.node = failed(command.node, "node_missing",
                         "Node was not found at " + command.node.string() +
                             ". Run scripts/setup, which installs Node 22 into the tools folder, or point "
                             "TULLY_SCRIPT_RUNNER_PATH at a Node 22 executable.");
    return status;
  }
  status.node.ok = true;
  ProbeOutput output = run_probe_process(command, cap);
  if (!output.spawn_error.empty()) {
    status.node = failed(command.node, "node_missing",
                         "Node at " + command.node.string() + " could not be started (" + output.spawn_error +
                             "). Run scripts/setup, or point TULLY_SCRIPT_RUNNER_PATH at a Node 22 executable.");
    return status;
  }
  // A timeout is reported against the browser. The division truncates: 15000 ms reads "15 s" and
  // 2500 ms reads "2 s".
  if (!output.finished) {
    status.browser = failed(command.browser, "browser_launch_failed",
                            "The readiness check of Chromium at " + command.browser.string() + " did not finish in " +
                                std::to_string(cap.count() / 1000) +
                                " s. Reinstall the Debian package chromium (apt-get install --reinstall chromium).");
    return status;
  }
  // Parses only the text before the first newline; with no newline, npos takes the whole output.
  auto newline = output.out.find('\n');
  auto parsed = http::read_json(output.out.substr(0, newline), 8);
  if (auto* report = std::get_if<Json>(&parsed); report && report->is_object()) {
    read_report(*report, command, status);
  } else {
    // With no usable report, the last line of stderr is offered as the reason.
    std::string reason = last_line(output.err);
    status.playwright_core = failed(command.working_dir, "playwright_missing",
                                    "The automation scripts in " + command.working_dir.string() +
                                        " could not run" + (reason.empty() ? "" : " (" + reason + ")") +
                                        ". Run npm ci in the workspace (scripts/setup does it).");
  }
  status.ready = status.node.ok && status.playwright_core.ok && status.browser.ok;
  return status;
}

// Only "chrome" and "edge" have known paths, and the first executable path wins. Any other name,
// or no installed binary, falls back to chromium.
std::filesystem::path browser_for(const std::string& default_browser, const std::filesystem::path& chromium) {
  static const std::vector<std::pair<std::string, std::vector<fs::path>>> kInstalled = {
      {"chrome", {"/opt/google/chrome/chrome", "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome"}},
      {"edge", {"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge-stable", "/usr/bin/microsoft-edge"}},
  };
  for (const auto& [name, paths] : kInstalled) {
    if (name != default_browser) continue;
    for (const auto& path : paths)
      if (is_executable(path)) return path;
  }
  return chromium;
}

RuntimeProbe::RuntimeProbe(Prober prober) : prober_(std::move(prober)) {}

RuntimeStatus RuntimeProbe::status(const RunnerCommand& command) {
  // headless and compile_cache_dir are not part of the key, so commands that differ only in those
  // share one answer.
  const std::string key = command.node.string() + '\n' + command.entry.string() + '\n' +
                          command.working_dir.string() + '\n' + command.browser.string();
  std::unique_lock lock(mutex_);
  // After a wake the cache is checked again; if the finished probe was for another key, or its
  // answer has expired, this caller becomes the prober.
  while (true) {
    if (cached_ && key_ == key && std::chrono::steady_clock::now() < expires_) return *cached_;
    if (!probing_) break;
    done_.wait(lock);  // another request is probing: share its answer
  }
  probing_ = true;
  // The lock is released during the slow probe, so forget() and waiting callers are not held up by
  // it.
  lock.unlock();
  RuntimeStatus fresh;
  try {
    fresh = prober_(command);
  } catch (const std::exception&) {
    fresh.checked_at = iso_now();
    fresh.browser = failed(command.browser, "browser_launch_failed", "The readiness check failed.");
  }
  lock.lock();
  probing_ = false;
  key_ = key;
  cached_ = fresh;
  expires_ = std::chrono::steady_clock::now() + (fresh.ready ? std::chrono::minutes(5) : std::chrono::seconds(30));
  done_.notify_all();
  return fresh;
}

// A probe already in flight is not stopped, and it refills the cache when it finishes.
void RuntimeProbe::forget() {
  std::lock_guard lock(mutex_);
  cached_.reset();
}

}  // namespace tully::automation

// Launches a program and measures, from the outside, when its window first shows content: it polls the X screen
// until the watched area holds more than a blank page's few colours. Works the same for any program, so the host
// and a browser are timed alike. Then, after an idle pause, it sums the proportional set size (PSS) of the program,
// its descendants and any extra pids given, and kills what it started.
//
//   first_paint [--idle S] [--extra-pid P]... -- program [args...]
// prints: fcp_ms=<n> pss_kb=<n>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

extern char** environ;
using Clock = std::chrono::steady_clock;

namespace {

// Colours on 48 screen rows below the top band (where a browser may draw its own title bar). Rows, not the whole
// screen: reading a full frame every few milliseconds would load the X server and slow what is being measured.
std::size_t screen_colours(Display* display) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  const int top = 100, rows = 48;
  std::unordered_set<unsigned long> colours;
  for (int row = 0; row < rows; ++row) {
    int y = top + row * (attributes.height - top - 1) / (rows - 1);
    XImage* image = XGetImage(display, root, 0, y, attributes.width, 1, AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    for (int x = 0; x < image->width; ++x) colours.insert(XGetPixel(image, x, 0));
    XDestroyImage(image);
  }
  return colours.size();
}

std::set<pid_t> descendants(pid_t root) {
  std::set<pid_t> found{root};
  bool grew = true;
  while (grew) {
    grew = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0 || found.count(pid)) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (found.count(parent)) found.insert(pid), grew = true;
    }
    closedir(proc);
  }
  return found;
}

long pss_kb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double idle_seconds = 5;
  std::vector<pid_t> extra;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--idle") && i + 1 < argc) idle_seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--extra-pid") && i + 1 < argc) extra.push_back(std::atoi(argv[++i]));
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: first_paint [--idle S] [--extra-pid P]... -- program [args...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_paint: no X display\n");
    return 2;
  }
  std::size_t blank = screen_colours(display);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, so the whole tree can be killed
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  auto start = Clock::now();
  if (posix_spawnp(&child, argv[i + 1], &actions, &attributes, argv + i + 1, environ) != 0) {
    std::perror("first_paint: spawn");
    return 2;
  }

  long fcp_ms = -1;
  while (Clock::now() - start < std::chrono::seconds(60)) {
    // More than a handful of new colours means text or images, not just a background fill.
    if (screen_colours(display) > blank + 8) {
      fcp_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  long total = 0;
  for (pid_t pid : descendants(child)) total += pss_kb(pid);
  for (pid_t pid : extra) total += pss_kb(pid);
  std::printf("fcp_ms=%ld pss_kb=%ld\n", fcp_ms, total);

  kill(-child, SIGKILL);
  for (pid_t pid : descendants(child)) kill(pid, SIGKILL);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  return fcp_ms < 0 ? 1 : 0;
}

#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace tully::testing {
namespace {

// Starts a server that announces itself with one line on the file descriptor named where "{fd}" stands in args;
// returns that line, empty when the server could not start.
std::string spawn_announcing(std::vector<std::string> args, pid_t& pid) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  std::string fd_text = std::to_string(pipe_fds[1]);
  for (auto& a : args)
    if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, fd_text);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string line;
  if (rc != 0) {
    pid = -1;
  } else {
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  }
  ::close(pipe_fds[0]);
  return line;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

X11Session::X11Session() {
  // A session bus of its own: without one, GLib starts a bus for the display (and accessibility starts another)
  // that outlive the X server, one pair per window test.
  bus_address_ = spawn_announcing({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, bus_);
  // Xvfb writes the display number once it accepts connections.
  std::string number = spawn_announcing(
      {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, server_);
  if (number.empty() || bus_address_.empty()) return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // Windows come and go while the tests look at them; Xlib's default handler would exit on BadWindow.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Session::~X11Session() {
  if (display_ != nullptr) XCloseDisplay(display_);
  stop(server_);
  stop(bus_);
}

std::optional<Window> X11Session::find_window(const std::string& title) {
  Window root = DefaultRootWindow(display_), parent, *children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void X11Session::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

std::size_t X11Session::distinct_colours(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return 0;
  XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size();
}

void X11Session::save_screenshot(const std::filesystem::path& png) {
  std::filesystem::create_directories(png.parent_path());
  std::string command = "DISPLAY=" + name_ + " import -window root '" + png.string() + "' 2>/dev/null";
  (void)std::system(command.c_str());
}

}  // namespace tully::testing

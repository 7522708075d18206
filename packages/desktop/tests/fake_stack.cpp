// Stands in for the local service stack in the host's tests. It reports what it was started with to the file
// named by FAKE_STACK_REPORT (pid, working directory, arguments, whether stdin is /dev/null, the environment), then:
// FAKE_STACK_EXIT=<code> exits, FAKE_STACK_SILENT=1 never listens, otherwise it listens on HOST:PORT and accepts
// connections until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  if (const char* report_path = std::getenv("FAKE_STACK_REPORT")) {
    std::ofstream report(report_path);
    char cwd[4096] = {};
    struct stat in {}, null {};
    bool stdin_null = fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev &&
                      S_ISCHR(in.st_mode);
    report << "pid=" << getpid() << "\ncwd=" << getcwd(cwd, sizeof cwd) << "\nargc=" << argc
           << "\nstdin_null=" << stdin_null << "\n";
    for (int i = 1; i < argc; ++i) report << "arg=" << argv[i] << "\n";
    for (char** e = environ; *e != nullptr; ++e) report << "env:" << *e << "\n";
  }
  if (const char* code = std::getenv("FAKE_STACK_EXIT")) return std::atoi(code);
  if (std::getenv("FAKE_STACK_SILENT")) {
    for (;;) pause();
  }

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(std::getenv("PORT") ? std::getenv("PORT") : "3000")));
  inet_pton(AF_INET, std::getenv("HOST") ? std::getenv("HOST") : "127.0.0.1", &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) return 98;
  for (;;) {
    int client = accept(fd, nullptr, nullptr);
    if (client >= 0) close(client);
  }
}

#include "util/log.hpp"

#include <unistd.h>

#include "util/log_writer.hpp"
#include "util/time.hpp"

namespace tully {
namespace {

// A megabyte of lines waiting is minutes of ordinary logging; beyond that the sink is stalled, not slow.
constexpr std::size_t kPendingLimit = 1 << 20;

LogWriter& writer() {
  // Never destroyed: a writer blocked on a stalled standard error must not hold up the process's exit. A SIGKILL
  // can lose the last few milliseconds of lines; a fatal start-up error is flushed by the caller before exiting.
  static LogWriter* instance = new LogWriter(STDERR_FILENO, kPendingLimit);
  return *instance;
}

void write_line(std::string_view level, std::string_view message) {
  std::string line = iso_now();
  line.reserve(line.size() + level.size() + message.size() + 3);
  line += ' ';
  line += level;
  line += ' ';
  line += message;
  line += '\n';
  writer().append(std::move(line));
}

}  // namespace

void log_info(std::string_view message) { write_line("info", message); }

void log_error(std::string_view message) { write_line("error", message); }

bool log_flush(std::chrono::milliseconds limit) { return writer().flush(limit); }

}  // namespace tully

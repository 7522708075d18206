// Fetches job-board answers for several sources at once over libcurl's multi interface: at most `max_parallel`
// requests in flight, one at a time per source (a source asks for its next page after reading the last one), every
// request with its own total time-out and the whole run with a deadline. Runs on the caller's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tully::sources {

struct FetchAnswer {
  enum class Failure { none, timeout, too_large, unreachable, other };
  Failure failure = Failure::none;
  long status = 0;
  std::string body;
};

// One source: hands out the URLs it needs, one after the other, and reads each answer.
class SourceReader {
 public:
  virtual ~SourceReader() = default;
  virtual std::optional<std::string> next_url() = 0;  // nothing once the source is finished
  virtual void accept(const FetchAnswer& answer) = 0;
};

struct FetchOptions {
  std::chrono::milliseconds request_timeout{5000};
  std::chrono::steady_clock::time_point deadline;
  int max_parallel = 4;
  std::size_t max_body_bytes = 16 * 1024 * 1024;
};

// Runs the readers until each is finished or the deadline passes. on_finished(i) is called (on this thread) as soon
// as reader i has no more requests, so its result can be stored while the others continue. Answers which readers
// finished.
std::vector<bool> fetch_all(const std::vector<SourceReader*>& readers, const FetchOptions& options,
                            const std::function<void(std::size_t)>& on_finished);

}  // namespace tully::sources

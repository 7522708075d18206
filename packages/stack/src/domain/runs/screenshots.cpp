/*
 * Screenshot files are checked by name and content before their bytes are used. open_checked
 * checks the name, opens the file without following a link, requires a regular file no larger than
 * kScreenshotMaxBytes and no shorter than the PNG signature, reads up to a limit and requires the
 * signature at the start. read_screenshot reads the whole file this way; is_acceptable_screenshot
 * reads only the signature's length.
 */
#include "domain/runs/screenshots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tully::runs {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Owns the descriptor so that every early return in open_checked closes it; copying is disabled so
// it is closed exactly once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A read may return fewer bytes than asked for, so it loops; EINTR is retried, while end of file
// or any other error stops it. The string is cut to what arrived, and the answer is whether all
// `count` bytes did.
bool read_all(int fd, std::string& bytes, std::size_t count) {
  bytes.resize(count);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, bytes.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return done == count;
}

// Opens the screenshot and reads `limit` bytes of it (all of it when limit is nothing), after every check.
std::optional<std::string> open_checked(const std::filesystem::path& folder, std::string_view name,
                                        std::optional<std::size_t> limit) {
  if (!is_screenshot_name(name)) return std::nullopt;
  // The folder is the stack's own; O_NOFOLLOW refuses a link put in place of the file.
  Fd fd(::open((folder / std::string(name)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // fstat works on the open descriptor, so the type and size checked belong to the very file that
  // will be read.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > kScreenshotMaxBytes || size < kPngSignature.size()) return std::nullopt;
  std::string bytes;
  // With a limit, e.g. the signature's length from is_acceptable_screenshot, only that many bytes
  // are read, however large the file.
  if (!read_all(fd.get(), bytes, std::min(size, limit.value_or(size)))) return std::nullopt;
  if (!bytes.starts_with(kPngSignature)) return std::nullopt;
  return bytes;
}

}  // namespace

// Exactly three to six ASCII digits before ".png": "001.png" and "123456.png" pass, while
// "12.png", "1234567.png" and "a01.png" fail.
bool is_screenshot_name(std::string_view name) {
  if (!name.ends_with(".png")) return false;
  auto digits = name.substr(0, name.size() - 4);
  return digits.size() >= 3 && digits.size() <= 6 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> read_screenshot(const std::filesystem::path& folder, std::string_view name) {
  return open_checked(folder, name, std::nullopt);
}

bool is_acceptable_screenshot(const std::filesystem::path& folder, std::string_view name) {
  return open_checked(folder, name, kPngSignature.size()).has_value();
}

}  // namespace tully::runs

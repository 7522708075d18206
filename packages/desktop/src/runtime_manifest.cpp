/*
 * Finds and reads the packaged host's runtime manifest. load_runtime_manifest reads the file as
 * raw bytes, checks that it is UTF-8 and hands the text to parse_runtime_manifest. That function
 * parses the JSON while refusing duplicate keys, then maps an object or an eight-element array
 * onto one slot per key in kKeys order. manifest_from_values checks the required keys before
 * converting each slot, and reports only the first type or range error. runtime_manifest_path
 * places the file under the directory that resource_directory picks for the running executable.
 */
#include "runtime_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "host_env.h"
#include "utf8.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tully {
namespace {

// kKeys and kRequired are parallel, and the array form of the manifest uses the same order. Index
// i names a key and says whether it must be present. Only scriptRunnerEntrypoint and
// webviewBootstrapperExecutable may be absent or null.
constexpr std::array<const char*, 8> kKeys = {
    "serverExecutable", "scriptRunnerExecutable", "scriptRunnerEntrypoint", "webviewBootstrapperExecutable",
    "scraperDir",       "serverHost",             "serverPort",             "corsOrigins",
};
constexpr std::array<bool, 8> kRequired = {true, true, false, false, true, true, true, true};

// Parses while rejecting a key that appears twice in the same object (the DOM parser would keep the last one).
Result<json> parse_rejecting_duplicates(std::string_view text) {
  // There is one set of seen keys per object that is currently open, so the same key in sibling or
  // nested objects is not a duplicate.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto track_keys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == json::parse_event_t::key) {
      auto key = parsed.get<std::string>();
      // insert returns false on a repeat. Only the first repeated key is kept for the message, and
      // parsing carries on because the callback always returns true.
      if (!open_objects.back().insert(key).second && !duplicate) duplicate = key;
    }
    return true;
  };
  try {
    // The duplicate check runs only after a complete parse, so a syntax error anywhere is reported
    // instead of a duplicate key.
    json document = json::parse(text.begin(), text.end(), track_keys);
    if (duplicate) return Error{"duplicate key `" + *duplicate + "`"};
    return document;
  } catch (const json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix; the rest names line and column.
    std::string what = e.what();
    // When no "] " is found, the full message is kept unchanged.
    auto bracket = what.find("] ");
    return Error{bracket == std::string::npos ? what : what.substr(bracket + 2)};
  }
}

Result<std::string> string_field(const json& value, const char* key) {
  if (!value.is_string()) return Error{"invalid type for `" + std::string(key) + "`: expected a string"};
  return value.get<std::string>();
}

Result<std::optional<std::string>> optional_string_field(const json* value, const char* key) {
  // A missing key and an explicit null both give an empty optional; any other non-string is a type
  // error.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  auto text = string_field(*value, key);
  if (!text) return text.error();
  return std::optional<std::string>(text.value());
}

Result<std::uint16_t> port_field(const json& value) {
  // Signed and unsigned integer storage both count; a float such as 8080.0 is refused as a type
  // error.
  bool integral = value.is_number_integer() || value.is_number_unsigned();
  if (!integral) return Error{"invalid type for `serverPort`: expected an integer from 0 to 65535"};
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > 65535
                                 : (value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 65535)) {
    return Error{"invalid value for `serverPort`: " + value.dump() + " is not an integer from 0 to 65535"};
  }
  // After the range check the value fits both int64 and uint16, so the cast keeps it unchanged;
  // for example, 8080 stays 8080.
  return static_cast<std::uint16_t>(value.get<std::int64_t>());
}

Result<std::vector<std::string>> string_list_field(const json& value, const char* key) {
  std::string wrong = "invalid type for `" + std::string(key) + "`: expected an array of strings";
  if (!value.is_array()) return Error{wrong};
  std::vector<std::string> items;
  for (const auto& item : value) {
    // A single non-string item rejects the whole list with the same message.
    if (!item.is_string()) return Error{wrong};
    items.push_back(item.get<std::string>());
  }
  return items;
}

// values[i] belongs to kKeys[i]; null pointers are keys that were not given.
Result<PackagedRuntimeManifest> manifest_from_values(const std::array<const json*, 8>& values) {
  // Every required key is checked for presence first, in kKeys order. So if serverHost is absent
  // and serverPort is a string, the error names the missing serverHost.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kRequired[i] && values[i] == nullptr) return Error{"missing field `" + std::string(kKeys[i]) + "`"};
  }
  PackagedRuntimeManifest manifest;
  std::optional<Error> failure;
  // take stores nothing after the first failure. Later fields are still converted but discarded,
  // and only that first error is returned.
  auto take = [&](auto result, auto& into) {
    if (failure) return;
    if (result) into = std::move(result.value());
    else failure = result.error();
  };
  // Dereferencing is valid because the required indices were checked above; indices 2 and 3 go
  // through the reader that accepts a null pointer.
  take(string_field(*values[0], kKeys[0]), manifest.server_executable);
  take(string_field(*values[1], kKeys[1]), manifest.script_runner_executable);
  take(optional_string_field(values[2], kKeys[2]), manifest.script_runner_entrypoint);
  take(optional_string_field(values[3], kKeys[3]), manifest.webview_bootstrapper_executable);
  take(string_field(*values[4], kKeys[4]), manifest.scraper_dir);
  take(string_field(*values[5], kKeys[5]), manifest.server_host);
  take(port_field(*values[6]), manifest.server_port);
  take(string_list_field(*values[7], kKeys[7]), manifest.cors_origins);
  if (failure) return *failure;
  return manifest;
}

Result<std::string> read_utf8_file(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{std::strerror(errno)};
  std::string text;
  char buffer[8192];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    // A read interrupted by a signal is retried; a zero return ends the loop at end of file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved before close can overwrite it.
      int error = errno;
      ::close(fd);
      return Error{std::strerror(error)};
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // The whole text must be valid UTF-8 before the JSON parser sees it.
  if (!is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

}  // namespace

Result<PackagedRuntimeManifest> parse_runtime_manifest(std::string_view text) {
  auto document = parse_rejecting_duplicates(text);
  if (!document) return document.error();
  const json& root = document.value();

  std::array<const json*, 8> values{};
  if (root.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto found = root.find(kKeys[i]);
      // An explicit null for an optional key counts as absent. A null for a required key stays in
      // its slot and later fails as a type error, not as a missing field.
      if (found != root.end() && !(found->is_null() && !kRequired[i])) values[i] = &*found;
    }
  } else if (root.is_array()) {
    // The array form needs exactly eight elements; for example, seven elements give "invalid
    // length 7, expected an array of 8 values".
    if (root.size() != kKeys.size()) {
      return Error{"invalid length " + std::to_string(root.size()) + ", expected an array of 8 values"};
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (!(root[i].is_null() && !kRequired[i])) values[i] = &root[i];
    }
  } else {
    return Error{"invalid type: expected a JSON object or an array of 8 values"};
  }
  return manifest_from_values(values);
}

fs::path resource_directory(const fs::path& executable, const fs::path& build_output_dir,
                            const std::optional<std::string>& appdir) {
  std::error_code ec;
  fs::path exe_dir = executable.parent_path();
  // equivalent compares filesystem identity, and any error from it, such as a path that does not
  // exist, counts as not equal.
  if (!build_output_dir.empty() && fs::equivalent(exe_dir, build_output_dir, ec)) return exe_dir;

  // This is an install layout where lib/TullyForge sits beside the executable's folder. canonical
  // resolves the "..", and its result is used only when it succeeds.
  fs::path installed = exe_dir / ".." / "lib" / "TullyForge";
  if (fs::is_directory(installed, ec)) {
    fs::path absolute = fs::canonical(installed, ec);
    if (!ec) return absolute;
  }
  // Neither fallback is checked for existence.
  if (appdir) return fs::path(*appdir) / "usr" / "lib" / "TullyForge";
  return "/usr/lib/TullyForge";
}

Result<fs::path> current_executable() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running binary; if it cannot be read, the system's
  // message is returned.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};
  return exe;
}

Result<fs::path> runtime_manifest_path(const fs::path& build_output_dir) {
  auto exe = current_executable();
  if (!exe) return exe.error();
  return resource_directory(exe.value(), build_output_dir, read_env("APPDIR")) / "gen" / "runtime" /
         "manifest.json";
}

Result<std::optional<PackagedRuntime>> load_runtime_manifest(const fs::path& manifest_path) {
  struct stat info {};
  // Any stat failure, not only a missing file, yields no runtime rather than an error.
  if (::stat(manifest_path.c_str(), &info) != 0) return std::optional<PackagedRuntime>{};

  auto text = read_utf8_file(manifest_path);
  if (!text) return text.error();
  auto manifest = parse_runtime_manifest(text.value());
  if (!manifest) return Error{"Unable to parse desktop runtime manifest: " + manifest.error().message};
  // The parent directory becomes the root against which relative manifest paths resolve.
  if (!manifest_path.has_parent_path()) {
    return Error{"Desktop runtime manifest path did not contain a parent directory."};
  }
  return std::optional<PackagedRuntime>(PackagedRuntime{std::move(manifest.value()), manifest_path.parent_path()});
}

}  // namespace tully

#include "secrets/data_key.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "secrets/secret_service.hpp"

namespace tully::secrets {
namespace {

namespace fs = std::filesystem;

struct KeyFileRead {
  bool exists = false;
  std::optional<DataKeyBytes> key;
  std::string error;
};

std::string encode_key(const DataKeyBytes& key) { return base64_encode(key.data(), key.size()); }

std::optional<DataKeyBytes> decode_key(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  auto bytes = base64_decode(text);
  if (!bytes || bytes->size() != DataKeyBytes{}.size()) return std::nullopt;
  DataKeyBytes key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

KeyFileRead read_key_file(const fs::path& path) {
  KeyFileRead read;
  std::error_code ec;
  if (!fs::exists(path, ec)) return read;
  read.exists = true;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    read.error = "The key file " + path.string() + " could not be read.";
    return read;
  }
  read.key = decode_key(text.str());
  if (!read.key) {
    read.error = "The key file " + path.string() +
                 " is damaged; secrets sealed with it cannot be opened. Move it aside to start with a new key.";
    return read;
  }
  // A copied or restored file may have lost its mode: only the owner may read the key.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
  return read;
}

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void sync_directory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the key to a private temporary file and links it into place, so a crash never leaves a
// half-written key file and an existing one is never replaced.
KeyFileRead create_key_file(const fs::path& path, const DataKeyBytes& key) {
  KeyFileRead result;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.error = "The key file " + path.string() + " could not be created: " + std::strerror(errno) + ".";
    return result;
  }
  bool ok = write_all(fd, encode_key(key) + "\n") && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    if (errno == EEXIST) {  // another process won the race: use its key
      ::unlink(temporary.c_str());
      return read_key_file(path);
    }
  }
  ::unlink(temporary.c_str());
  if (!ok) {
    result.error = "The key file " + path.string() + " could not be written.";
    return result;
  }
  sync_directory(path.parent_path());
  result.exists = true;
  result.key = key;
  return result;
}

std::string location_of(const fs::path& key_file) {
  std::error_code ec;
  fs::path absolute = fs::absolute(key_file, ec);
  return (ec ? key_file : absolute).lexically_normal().string();
}

}  // namespace

DataKeyResult load_or_create_data_key(const DataKeyOptions& options) {
  DataKeyResult result;
  KeyFileRead file = read_key_file(options.key_file);
  if (!file.error.empty()) {
    result.error = file.error;
    return result;
  }

  if (options.use_secret_service && session_bus_configured()) {
    std::string location = location_of(options.key_file);
    SecretServiceLookup lookup = lookup_data_key(location, options.secret_service_timeout);
    if (lookup.status == SecretServiceStatus::found) {
      if (auto key = decode_key(lookup.value)) {
        result.key = key;
        result.source = DataKeySource::secret_service;
        if (file.key) result.older_keys.push_back(*file.key);
        return result;
      }
    } else if (lookup.status == SecretServiceStatus::missing && (file.key || options.may_create_key)) {
      DataKeyBytes key = file.key ? *file.key : random_data_key();
      if (store_data_key(location, encode_key(key), options.secret_service_timeout)) {
        // The key now lives in the Secret Service; the file copy is no longer needed.
        if (file.exists) {
          std::error_code ec;
          fs::remove(options.key_file, ec);
        }
        result.key = key;
        result.source = DataKeySource::secret_service;
        return result;
      }
    }
  }

  if (!file.exists && !options.may_create_key) {
    // Sealed secrets exist and their key is neither in the keyring nor in a file: most likely the keyring is
    // locked or did not answer in time. Minting a new key now would make every stored credential unreadable.
    result.locked = true;
    result.error = "the workspace key is kept in the keyring, which did not provide it (it may be locked)";
    return result;
  }
  if (!file.exists) file = create_key_file(options.key_file, random_data_key());
  if (!file.key) {
    result.error = file.error;
    return result;
  }
  result.key = file.key;
  result.source = DataKeySource::key_file;
  return result;
}

SecretBoxResult open_secret_box(const DataKeyOptions& options) {
  DataKeyResult key = load_or_create_data_key(options);
  SecretBoxResult result;
  result.source = key.source;
  result.locked = key.locked;
  if (!key.key) {
    result.error = key.error;
    return result;
  }
  result.box = std::make_unique<AesGcmSecretBox>(*key.key, std::move(key.older_keys));
  OPENSSL_cleanse(key.key->data(), key.key->size());
  return result;
}

}  // namespace tully::secrets

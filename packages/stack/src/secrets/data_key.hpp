// The workspace data key that seals stored secrets. It lives in the desktop Secret Service when
// one answers, else in a key file (mode 0600) beside the database.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "secrets/aes_gcm_box.hpp"

namespace tully::secrets {

struct DataKeyOptions {
  std::filesystem::path key_file;  // e.g. <data dir>/secrets.key
  bool use_secret_service = true;
  std::chrono::milliseconds secret_service_timeout{2000};
  // False while sealed secrets exist: a new key would silently orphan them, so without the old key the result is
  // "locked" instead.
  bool may_create_key = true;
};

enum class DataKeySource { secret_service, key_file };

struct DataKeyResult {
  std::optional<DataKeyBytes> key;
  std::vector<DataKeyBytes> older_keys;  // a key file left over from a start without the Secret Service
  DataKeySource source = DataKeySource::key_file;
  bool locked = false;  // no key: it is in the keyring, which did not give it, and none may be created
  std::string error;    // set when no key could be had; never contains key material
};

// Order: the Secret Service's key for this key file's location; else, with a Secret Service
// that answers but holds none, the key file's key (or a new one) moved into it; else the key
// file, created with a new random key when absent. A damaged key file is an error, never
// overwritten: the secrets sealed with it would be lost. Without options.may_create_key no new
// key is made anywhere: no key found means `locked`.
DataKeyResult load_or_create_data_key(const DataKeyOptions& options);

struct SecretBoxResult {
  std::unique_ptr<SecretBox> box;
  DataKeySource source = DataKeySource::key_file;
  bool locked = false;
  std::string error;
};

SecretBoxResult open_secret_box(const DataKeyOptions& options);

}  // namespace tully::secrets

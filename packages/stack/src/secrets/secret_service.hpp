// The desktop Secret Service (through libsecret), used only to keep the workspace data key.
// Every call is bounded by a time-out; without a session bus nothing is attempted, because
// libsecret would otherwise try to launch one.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tully::secrets {

bool session_bus_configured();

enum class SecretServiceStatus { found, missing, unavailable };

struct SecretServiceLookup {
  SecretServiceStatus status = SecretServiceStatus::unavailable;
  std::string value;
};

// `location` identifies the workspace (the key file's absolute path), so two data folders
// never share a key.
SecretServiceLookup lookup_data_key(const std::string& location, std::chrono::milliseconds timeout);
bool store_data_key(const std::string& location, const std::string& value, std::chrono::milliseconds timeout);

}  // namespace tully::secrets

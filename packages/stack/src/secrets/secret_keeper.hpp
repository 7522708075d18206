// Keeps the box that seals and opens stored secrets, and gets it back when the data key could not be had at start
// (a locked or silent keyring). While there is no key the secrets are "locked": nothing is re-keyed, stored values
// stay as they are, and the next use of a secret tries again — at most once per retry interval, each try bounded
// by the Secret Service time-out, so a locked keyring is never hammered.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "secrets/data_key.hpp"
#include "secrets/secret_box.hpp"

namespace tully::secrets {

enum class SecretsState {
  available,    // the data key is at hand
  locked,       // the key lives in the keyring, which did not give it (locked, or not answering)
  unavailable,  // no key could be had for another reason (a damaged key file); the error says which
};

std::string_view secrets_state_name(SecretsState state);  // "available", "locked", "unavailable"

class SecretKeeper {
 public:
  using Opener = std::function<SecretBoxResult()>;
  using Clock = std::chrono::steady_clock;

  // Tries the opener once at once.
  explicit SecretKeeper(Opener opener, std::chrono::milliseconds retry_interval = std::chrono::seconds(3));

  // The box when the key is at hand, without trying again (for reads that must not wait, such as the has… flags).
  SecretBox* current() const;
  // The box, trying the opener again first when there is none and the last try is older than the retry interval.
  SecretBox* acquire();

  SecretsState state() const;

 private:
  void attempt();  // with mutex_ held

  Opener opener_;
  std::chrono::milliseconds retry_interval_;
  mutable std::mutex mutex_;
  std::unique_ptr<SecretBox> box_;  // once set, never replaced: callers may keep the pointer
  SecretsState state_ = SecretsState::unavailable;
  Clock::time_point last_attempt_{};
  bool logged_once_ = false;  // a failed try was logged
};

}  // namespace tully::secrets

/*
 * Holds the SecretBox built by an opener: the constructor tries once, and acquire retries while no
 * box exists, spaced by the retry interval. One mutex guards the box, the state and the timing
 * that every method reads.
 */
#include "secrets/secret_keeper.hpp"

#include "util/log.hpp"

namespace tully::secrets {

std::string_view secrets_state_name(SecretsState state) {
  switch (state) {
    case SecretsState::available:
      return "available";
    case SecretsState::locked:
      return "locked";
    case SecretsState::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

SecretKeeper::SecretKeeper(Opener opener, std::chrono::milliseconds retry_interval)
    : opener_(std::move(opener)), retry_interval_(retry_interval) {
  std::lock_guard lock(mutex_);
  attempt();
}

void SecretKeeper::attempt() {
  last_attempt_ = Clock::now();
  SecretBoxResult opened = opener_();
  if (opened.box) {
    if (logged_once_) log_info("stored secrets are available again");
    box_ = std::move(opened.box);
    state_ = SecretsState::available;
    return;
  }
  SecretsState next = opened.locked ? SecretsState::locked : SecretsState::unavailable;
  // Logged on a change only: a locked keyring is retried on every use of a secret. The reason names no key material.
  if (next != state_ || !logged_once_)
    log_error("stored secrets are " + std::string(secrets_state_name(next)) + ": " + opened.error);
  logged_once_ = true;
  state_ = next;
}

SecretBox* SecretKeeper::current() const {
  std::lock_guard lock(mutex_);
  return box_.get();
}

SecretBox* SecretKeeper::acquire() {
  std::lock_guard lock(mutex_);
  // With the 3 s default and a try at 10 s, a call at 12 s returns null and one at 13 s tries
  // again; once a box is set, no retry replaces it.
  if (!box_ && Clock::now() - last_attempt_ >= retry_interval_) attempt();
  return box_.get();
}

SecretsState SecretKeeper::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace tully::secrets

// Access keys for the API: "tully_" + 43 URL-safe characters (256 random bits), stored only as a SHA-256 hash,
// checked in constant time. The first key needs the operator's setup token.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"
#include "util/refusal.hpp"

namespace tully::domain {

struct AccessStatus {
  bool auth_required;
  bool configured;
  bool bootstrap_required;
  bool setup_token_configured;
};

class AccessKeys {
 public:
  AccessKeys(store::Database& db, bool auth_disabled, std::string setup_token);

  bool required() const { return !auth_disabled_; }
  bool has_key() const;
  AccessStatus status() const;
  bool verify(std::string_view key) const;

  // Issues the first key. Refuses (never with 401: the client drops its key on a 401) without a configured setup
  // token or with a wrong one (forbidden), or when a key exists (conflict).
  std::string init(std::string_view setup_token);
  // Replaces every key by a new one (the old stops working at once).
  std::string rotate();
  void revoke();

  static bool looks_like_key(std::string_view text);

 private:
  std::string issue_replacing_all();

  store::Database& db_;
  bool auth_disabled_;
  std::string setup_token_hash_;  // empty when no token is configured
  mutable std::shared_mutex mutex_;
  std::vector<std::string> hashes_;  // cache of the stored hashes, updated with every change
};

}  // namespace tully::domain

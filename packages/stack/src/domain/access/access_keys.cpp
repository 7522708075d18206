/*
 * Keeps an in-memory cache of key hashes beside the access_keys table. The constructor loads the
 * cache, and every change rewrites table and cache together under the exclusive lock. verify reads
 * only the cache, under a shared lock, so checks never touch the database. Only SHA-256 hashes are
 * stored: the plain key is returned once by issue_replacing_all and is not kept.
 */
#include "domain/access/access_keys.hpp"

#include <mutex>

#include "util/crypto.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

constexpr std::string_view kKeyPrefix = "tully_";

std::vector<std::string> load_hashes(store::Database& db) {
  return db.read([&] {
    std::vector<std::string> hashes;
    auto statement = db.prepare("SELECT key_hash FROM access_keys");
    while (statement.step()) hashes.push_back(statement.text(0));
    return hashes;
  });
}

}  // namespace

// An empty setup token leaves the hash empty, which is how init tells "no token configured" apart
// from a wrong one.
AccessKeys::AccessKeys(store::Database& db, bool auth_disabled, std::string setup_token)
    : db_(db), auth_disabled_(auth_disabled),
      setup_token_hash_(setup_token.empty() ? std::string() : sha256_hex(setup_token)), hashes_(load_hashes(db)) {}

bool AccessKeys::has_key() const {
  std::shared_lock lock(mutex_);
  return !hashes_.empty();
}

AccessStatus AccessKeys::status() const {
  // has_key takes the shared lock itself, so status must not hold mutex_ when calling it.
  bool key = has_key();
  return {.auth_required = required(),
          .configured = key || auth_disabled_,
          .bootstrap_required = required() && !key,
          .setup_token_configured = !setup_token_hash_.empty()};
}

bool AccessKeys::verify(std::string_view key) const {
  // Malformed input is refused before hashing and before taking the lock.
  if (!looks_like_key(key)) return false;
  std::string hash = sha256_hex(key);
  std::shared_lock lock(mutex_);
  bool match = false;
  // Every stored hash is compared, with no early exit, so the time taken does not depend on which
  // entry matched.
  for (const auto& stored : hashes_) match |= constant_time_equal(hash, stored);
  return match;
}

std::string AccessKeys::init(std::string_view setup_token) {
  if (setup_token_hash_.empty())
    throw Refusal(RefusalKind::forbidden, refusal_codes::setup_token_not_configured,
                  "An operator must set TULLY_AUTH_SETUP_TOKEN before auth bootstrap can run on this installation.");
  // Hashing first makes the comparison independent of the typed token's length.
  if (setup_token.empty() || !constant_time_equal(sha256_hex(setup_token), setup_token_hash_))
    throw Refusal(RefusalKind::forbidden, refusal_codes::invalid_setup_token, "The setup token is not correct.");
  // The table, not the cache, is checked under the exclusive lock. Of two concurrent inits with
  // the right token, the second sees the first one's row and gets the conflict.
  std::unique_lock lock(mutex_);
  bool issued = db_.read([&] {
    auto statement = db_.prepare("SELECT 1 FROM access_keys LIMIT 1");
    return statement.step();
  });
  if (issued)
    throw Refusal(RefusalKind::conflict, refusal_codes::already_configured,
                  "An access key has already been issued. Sign in with it, or rotate it from Settings.");
  return issue_replacing_all();
}

std::string AccessKeys::rotate() {
  std::unique_lock lock(mutex_);
  return issue_replacing_all();
}

void AccessKeys::revoke() {
  std::unique_lock lock(mutex_);
  // The cache is cleared only after the transaction returns, so a failing delete throws and leaves
  // the cache as it was.
  db_.transaction([&] { db_.exec("DELETE FROM access_keys"); });
  hashes_.clear();
}

// The caller must hold the exclusive lock. The delete and insert share one transaction, so every
// old key stops working exactly when the new one is stored.
std::string AccessKeys::issue_replacing_all() {
  std::string key = std::string(kKeyPrefix) + base64url(random_bytes(32));
  std::string hash = sha256_hex(key);
  db_.transaction([&] {
    db_.exec("DELETE FROM access_keys");
    db_.prepare("INSERT INTO access_keys (id, key_hash, created_at) VALUES (?, ?, ?)")
        .bind(1, new_uuid())
        .bind(2, hash)
        .bind(3, iso_now())
        .run();
  });
  // Set only after the commit, so a failed transaction leaves the cache matching the table.
  hashes_ = {hash};
  return key;
}

bool AccessKeys::looks_like_key(std::string_view text) {
  // The length bounds are 6 + 16 = 22 to 200 characters in total. Only letters, digits, '_' and
  // '-' may follow the prefix; the cast to unsigned char keeps isalnum defined for bytes above
  // 127.
  if (!text.starts_with(kKeyPrefix) || text.size() < kKeyPrefix.size() + 16 || text.size() > 200) return false;
  for (char c : text.substr(kKeyPrefix.size()))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace tully::domain

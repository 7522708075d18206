/*
 * Reads and writes the secrets table through prepared statements on the caller's database: list
 * every sealed secret ordered by name, load one by name, test whether any row exists, upsert one,
 * or delete one. Saving an existing name replaces its sealed text and updated_at, keeping one row
 * per name.
 */
#include "domain/settings/secret_store.hpp"

#include "util/time.hpp"

namespace tully::domain {

std::vector<SealedSecret> load_sealed_secrets(store::Database& db) {
  std::vector<SealedSecret> list;
  auto statement = db.prepare("SELECT name, sealed FROM secrets ORDER BY name");
  while (statement.step()) list.push_back({statement.text(0), statement.text(1)});
  return list;
}

std::optional<std::string> load_sealed_secret(store::Database& db, std::string_view name) {
  auto statement = db.prepare("SELECT sealed FROM secrets WHERE name = ?");
  statement.bind(1, std::string(name));
  if (!statement.step()) return std::nullopt;
  return statement.text(0);
}

// True when the table has at least one row; no row content is read.
bool any_sealed_secret(store::Database& db) { return db.prepare("SELECT 1 FROM secrets LIMIT 1").step(); }

void save_sealed_secret(store::Database& db, std::string_view name, const std::string& sealed) {
  db.prepare(
        "INSERT INTO secrets (name, sealed, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(name) DO UPDATE SET sealed = excluded.sealed, updated_at = excluded.updated_at")
      .bind(1, std::string(name))
      .bind(2, sealed)
      .bind(3, iso_now())
      .run();
}

void delete_sealed_secret(store::Database& db, std::string_view name) {
  db.prepare("DELETE FROM secrets WHERE name = ?").bind(1, std::string(name)).run();
}

}  // namespace tully::domain

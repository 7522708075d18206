/*
 * Keeps named JSON documents as text in the documents table. load_document parses a row under the
 * read lock, and save_document upserts one under a transaction, stamping updated_at.
 */
#include "store/documents.hpp"

#include "util/time.hpp"

namespace tully::store {

std::optional<nlohmann::json> load_document(Database& db, std::string_view name) {
  return db.read([&]() -> std::optional<nlohmann::json> {
  auto statement = db.prepare("SELECT body FROM documents WHERE name = ?");
  statement.bind(1, name);
  if (!statement.step()) return std::nullopt;
  // Written by save_document, so it parses; a damaged row reads as missing rather than failing every request.
  auto body = nlohmann::json::parse(statement.text(0), nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
  });
}

void save_document(Database& db, std::string_view name, const nlohmann::json& body) {
  db.transaction([&] {
  // An existing name has its body and updated_at replaced. The replace error handler turns invalid
  // UTF-8 in strings into replacement characters instead of throwing, so any body can be saved.
  db.prepare(
        "INSERT INTO documents (name, body, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(name) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at")
      .bind(1, name)
      .bind(2, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .bind(3, iso_now())
      .run();
  });
}

}  // namespace tully::store

// The search index's tables (schema version 2; never edited once released: later changes are new migrations).
#pragma once

#include <string_view>

namespace tully::domain {

// Documents live in search_documents and search_fts is an external-content FTS5 index over their
// title, subtitle and snippet, keyed by the same rowid. UNIQUE (type, entity_id) allows one
// document per entity. The triggers keep the two tables in step: an insert adds the new text, and
// a delete sends FTS5's 'delete' command with the old values, because an external-content index
// can only drop terms when given the exact text it indexed. An update does both.
inline constexpr std::string_view kSearchSchema = R"sql(
CREATE TABLE search_documents (
  rowid INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  title TEXT NOT NULL,
  subtitle TEXT NOT NULL,
  snippet TEXT NOT NULL,
  UNIQUE (type, entity_id)
);
CREATE VIRTUAL TABLE search_fts USING fts5(
  title, subtitle, snippet,
  content='search_documents', content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER search_documents_ai AFTER INSERT ON search_documents BEGIN
  INSERT INTO search_fts(rowid, title, subtitle, snippet) VALUES (new.rowid, new.title, new.subtitle, new.snippet);
END;
CREATE TRIGGER search_documents_ad AFTER DELETE ON search_documents BEGIN
  INSERT INTO search_fts(search_fts, rowid, title, subtitle, snippet)
    VALUES ('delete', old.rowid, old.title, old.subtitle, old.snippet);
END;
CREATE TRIGGER search_documents_au AFTER UPDATE ON search_documents BEGIN
  INSERT INTO search_fts(search_fts, rowid, title, subtitle, snippet)
    VALUES ('delete', old.rowid, old.title, old.subtitle, old.snippet);
  INSERT INTO search_fts(rowid, title, subtitle, snippet) VALUES (new.rowid, new.title, new.subtitle, new.snippet);
END;
)sql";

}  // namespace tully::domain

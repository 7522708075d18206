// The workspace search index: one full-text document per entity (type, id, title, subtitle, snippet). Feature
// modules call upsert/remove inside the same transaction as the write they index, so the index never disagrees
// with the data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace tully::domain {

// The entity kinds the client can open from a result.
inline constexpr std::string_view kSearchTypes[] = {"jobs",         "studios",           "resumes",
                                                    "skills",       "cover-letters",     "portfolio-projects",
                                                    "interview-sessions", "automation-runs"};

struct SearchDocument {
  std::string type;  // one of kSearchTypes
  std::string id;    // the entity's own id
  std::string title;
  std::string subtitle;
  std::string snippet;
};

struct SearchHit {
  SearchDocument document;
  double relevance;  // larger is better
};

struct Suggestion {
  std::string text;
  std::string type;
};

void index_upsert(store::Database& db, const SearchDocument& document);
void index_remove(store::Database& db, std::string_view type, std::string_view id);
void index_clear_type(store::Database& db, std::string_view type);  // for imports that replace a whole kind

// Ranked full-text search; every word of the query must occur (the last may be a prefix). Text is matched as
// words, never as query syntax.
std::vector<SearchHit> index_search(store::Database& db, std::string_view query, int limit = 50);

// Titles and subtitles that have a word starting with prefix, best first, without duplicates.
std::vector<Suggestion> index_autocomplete(store::Database& db, std::string_view prefix, int limit = 10);

// The query as an FTS5 expression: each word quoted (quotes doubled), the last as a prefix; empty when no words.
std::string fts_query(std::string_view text, bool last_is_prefix);

}  // namespace tully::domain

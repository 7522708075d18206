#include "domain/search/search_index.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "domain/search/search_cache.hpp"
#include "util/text.hpp"

namespace tully::domain {
namespace {

// Words are runs of letters and digits; bytes >= 0x80 belong to words so non-English text is kept whole.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || byte >= 0x80) {
      current.push_back(c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool has_word_starting_with(std::string_view text, std::string_view prefix_lower) {
  for (const auto& word : words_of(text))
    if (to_lower_ascii(word).starts_with(prefix_lower)) return true;
  return false;
}

}  // namespace

std::string fts_query(std::string_view text, bool last_is_prefix) {
  auto words = words_of(text);
  std::string expression;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!expression.empty()) expression += ' ';
    expression += '"';
    for (char c : words[i]) {
      if (c == '"') expression += '"';
      expression += c;
    }
    expression += '"';
    if (last_is_prefix && i + 1 == words.size()) expression += '*';
  }
  return expression;
}

void index_upsert(store::Database& db, const SearchDocument& document) {
  db.transaction([&] {
    db.prepare(
          "INSERT INTO search_documents (type, entity_id, title, subtitle, snippet) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(type, entity_id) DO UPDATE SET title = excluded.title, subtitle = excluded.subtitle, "
          "snippet = excluded.snippet")
        .bind(1, document.type)
        .bind(2, document.id)
        .bind(3, document.title)
        .bind(4, document.subtitle)
        .bind(5, document.snippet)
        .run();
  });
}

void index_remove(store::Database& db, std::string_view type, std::string_view id) {
  db.transaction([&] {
    db.prepare("DELETE FROM search_documents WHERE type = ? AND entity_id = ?").bind(1, type).bind(2, id).run();
  });
}

void index_clear_type(store::Database& db, std::string_view type) {
  db.transaction([&] { db.prepare("DELETE FROM search_documents WHERE type = ?").bind(1, type).run(); });
}

namespace {

// Ranks first (rowid and score only), then makes the excerpts for the returned page alone: a snippet costs more than
// a score, and a frequent word matches most of the index. The excerpts come from a second pass over the same
// matches that skips every row outside the page (an unindexed `+rowid IN`: one lookup per returned row would set
// up the whole query again, prefix terms included, each time).
std::vector<SearchHit> ranked_hits(store::Database& db, const std::string& expression, int limit) {
  std::vector<SearchHit> hits;
  std::unordered_map<std::int64_t, std::size_t> position;  // rowid → index in hits
  nlohmann::json page = nlohmann::json::array();
  // bm25 weights: a title hit counts most, then the subtitle, then the snippet.
  auto ranked = db.prepare(
      "SELECT rowid, bm25(search_fts, 10.0, 4.0, 1.0) AS score FROM search_fts WHERE search_fts MATCH ?1 "
      "ORDER BY score LIMIT ?2");
  ranked.bind(1, expression).bind(2, limit);
  while (ranked.step()) {
    position[ranked.integer(0)] = hits.size();
    page.push_back(ranked.integer(0));
    hits.push_back({{}, -ranked.real(1)});
  }
  if (hits.empty()) return hits;
  // The excerpt is at most 32 words around the match (the start of the text when only the title or subtitle
  // matched), so a long document (a whole letter) is found by any word without being sent whole.
  auto documents = db.prepare(
      "SELECT search_fts.rowid, d.type, d.entity_id, d.title, d.subtitle, snippet(search_fts, 2, '', '', '…', 32) "
      "FROM search_fts JOIN search_documents d ON d.rowid = search_fts.rowid "
      "WHERE search_fts MATCH ?1 AND +search_fts.rowid IN (SELECT value FROM json_each(?2))");
  documents.bind(1, expression).bind(2, page.dump());
  while (documents.step()) {
    const auto it = position.find(documents.integer(0));
    if (it == position.end()) continue;
    hits[it->second].document = {documents.text(1), documents.text(2), documents.text(3), documents.text(4),
                                 documents.text(5)};
  }
  std::erase_if(hits, [](const SearchHit& hit) { return hit.document.type.empty(); });  // no document row
  return hits;
}

SearchCache& recent_searches() {
  static SearchCache cache(64);
  return cache;
}

}  // namespace

std::vector<SearchHit> index_search(store::Database& db, std::string_view query, int limit) {
  std::string expression = fts_query(query, true);
  if (expression.empty()) return {};
  return db.read([&] {
    const auto version = store::data_version(db);
    const std::string key = std::to_string(limit) + ' ' + expression;
    if (version)
      if (auto cached = recent_searches().find(*version, key)) return std::move(*cached);
    auto hits = ranked_hits(db, expression, limit);
    if (version) recent_searches().put(*version, key, hits);
    return hits;
  });
}

std::vector<Suggestion> index_autocomplete(store::Database& db, std::string_view prefix, int limit) {
  auto words = words_of(prefix);
  if (words.empty()) return {};
  std::string expression = "{title subtitle} : " + fts_query(prefix, true);
  std::string last = to_lower_ascii(words.back());
  return db.read([&] {
    std::vector<Suggestion> suggestions;
    std::set<std::string> seen;
    auto statement = db.prepare(
        "SELECT d.type, d.title, d.subtitle FROM search_fts JOIN search_documents d ON d.rowid = search_fts.rowid "
        "WHERE search_fts MATCH ? ORDER BY bm25(search_fts, 10.0, 4.0, 1.0) LIMIT ?");
    statement.bind(1, expression).bind(2, limit * 4);
    while (statement.step() && static_cast<int>(suggestions.size()) < limit) {
      for (int column : {1, 2}) {
        std::string text = statement.text(column);
        if (text.empty() || !has_word_starting_with(text, last)) continue;
        if (seen.insert(to_lower_ascii(text)).second) suggestions.push_back({text, statement.text(0)});
        break;
      }
    }
    return suggestions;
  });
}

}  // namespace tully::domain

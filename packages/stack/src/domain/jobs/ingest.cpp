/*
 * Takes one batch of raw postings into the catalogue in a single transaction. Each posting is
 * cleaned into a Normalized value whose hash covers company, title, location and description. It
 * is then looked up by its listing (source, key, external id) and then by that hash: an equal hash
 * is only touched and relinked, a different one is rewritten, and an unknown posting is inserted
 * and indexed. Every external id seen goes into `listed`, so a complete batch can then drop the
 * listings it no longer has. Added and rewritten job ids go to `changed`.
 */
#include "domain/jobs/ingest.hpp"

#include <cmath>
#include <set>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/classify.hpp"
#include "util/crypto.hpp"
#include "util/html_text.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

// How many requirement items a job keeps and how long each may be, in characters. The URL limit
// counts bytes, since web_link compares it with size().
constexpr std::size_t kRequirementItemLimit = 30, kRequirementItemLength = 500, kUrlLimit = 2000;

// At most `limit` characters (code points), never cutting one in half.
std::string cap_chars(std::string text, std::size_t limit) {
  // Counts only lead bytes (continuation bytes are 10xxxxxx) and cuts just before lead byte number
  // limit+1. For "héllo" with limit 2 the bytes are h, C3, A9, l…; the cut lands at index 3,
  // giving "hé". A limit of 0 gives an empty string, and text within the limit comes back
  // unchanged.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// One line of text: white space collapsed, valid UTF-8, capped.
std::string clean_line(std::string_view raw, std::size_t limit) {
  std::string out;
  bool space = false;
  // A run of white space becomes one space, written only before the next visible character.
  // Leading and trailing space therefore vanish: "  a \n b  " gives "a b".
  for (char c : to_valid_utf8(raw)) {
    if (is_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  // The cap applies to the collapsed text, so the limit never counts removed white space.
  return cap_chars(std::move(out), limit);
}

// Only links a browser would open as a page: http(s), no white space or control characters. A javascript: or data:
// link from a board must never reach "Visit Website".
std::optional<std::string> web_link(std::string_view raw) {
  const std::string link = trim(raw);
  const std::string lower = to_lower_ascii(link);
  if (link.size() > kUrlLimit || !(lower.starts_with("https://") || lower.starts_with("http://"))) return std::nullopt;
  if (link.size() <= lower.find("//") + 2) return std::nullopt;
  for (char c : link)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  if (!is_valid_utf8(link)) return std::nullopt;
  return link;
}

// Uses the structured range only when both bounds are finite, so neither NaN nor infinity reaches
// the record. A frequency other than the three known ones leaves the key out. Otherwise the salary
// falls back to the cleaned free text, and empty text gives JSON null.
json salary_of(const RawPosting& posting) {
  if (posting.salary && std::isfinite(posting.salary->min) && std::isfinite(posting.salary->max)) {
    json salary = {{"min", posting.salary->min},
                   {"max", posting.salary->max},
                   {"currency", clean_line(posting.salary->currency, 10)}};
    const auto& f = posting.salary->frequency;
    if (f == "yearly" || f == "monthly" || f == "hourly") salary["frequency"] = f;
    return salary;
  }
  std::string text = clean_line(posting.salary_text, 300);
  return text.empty() ? json() : json(text);
}

struct Normalized {
  std::string external_id;
  JobText job;
  std::string content_hash;
};

// Gives nothing when the id or the title is empty after cleaning. Company falls back to the
// batch's company, then to the unknown label; location falls back to its unknown label. At most 10
// non-empty departments are kept.
std::optional<Normalized> normalize(const RawPosting& raw, const PostingBatch& batch, const CatalogueSettings& settings,
                                    const std::string& now) {
  Normalized n;
  n.external_id = clean_line(raw.external_id, 300);
  PostingText& text = n.job.text;
  text.title = clean_line(raw.title, kTitleLimit);
  if (n.external_id.empty() || text.title.empty()) return std::nullopt;
  text.company = clean_line(raw.company, kNameLimit);
  if (text.company.empty()) text.company = clean_line(batch.company, kNameLimit);
  if (text.company.empty()) text.company = settings.unknown_company;
  text.location = clean_line(raw.location, kNameLimit);
  if (text.location.empty()) text.location = settings.unknown_location;
  text.workplace_type = clean_line(raw.workplace_type, 40);
  text.commitment = clean_line(raw.commitment, 100);
  for (const auto& d : raw.departments)
    if (auto line = clean_line(d, kNameLimit); !line.empty() && text.departments.size() < 10)
      text.departments.push_back(std::move(line));

  HtmlText body = html_to_text(raw.description_html);
  std::string description = std::move(body.text);
  std::vector<std::string> requirement_items = std::move(body.requirement_items);
  // Each list section is appended to the description as its heading and then bulleted items, after
  // a blank line. For example, "Requirements" with "C++" and "Go" becomes "Requirements\n• C++\n•
  // Go". Items under a requirements heading also feed the requirement items.
  for (const auto& section : raw.lists) {
    const std::string heading = clean_line(section.heading, kNameLimit);
    std::string block = heading;
    const bool requirements = is_requirements_heading(heading);
    for (const auto& item : section.items) {
      std::string line = clean_line(html_to_text(item).text, kRequirementItemLength);
      if (line.empty()) continue;
      block += (block.empty() ? "" : "\n") + std::string("\u2022 ") + line;
      if (requirements) requirement_items.push_back(std::move(line));
    }
    if (!block.empty()) description += (description.empty() ? "" : "\n\n") + block;
  }
  // The cap comes after the sections are appended, so a long body can cut the lists off.
  text.description = cap_chars(std::move(description), kDescriptionLimit);
  // Items taken from the HTML come first and are cleaned here, and only the first 30 non-empty
  // items are kept.
  for (auto& item : requirement_items) {
    if (text.requirement_items.size() == kRequirementItemLimit) break;
    if (auto line = clean_line(item, kRequirementItemLength); !line.empty())
      text.requirement_items.push_back(std::move(line));
  }

  // A missing or unparseable date becomes the batch's time.
  n.job.posted_at = normalize_iso_time(trim(raw.posted_at)).value_or(now);
  n.job.url = web_link(raw.url);
  n.job.application_url = web_link(raw.apply_url);
  n.job.salary = salary_of(raw);
  // Salary, links, dates, workplace type, commitment and departments stay out of the hash. A
  // listing that changes only those compares equal in ingest_postings, so it is touched rather
  // than rewritten.
  n.content_hash = sha256_hex(text.company + '\n' + text.title + '\n' + text.location + '\n' + text.description);
  return n;
}

struct StoredJob {
  std::string id;
  std::int64_t seq;
  std::string content_hash;
  bool closed;
};

// The listing triple is job_sources' primary key, so at most one row comes back.
std::optional<StoredJob> job_by_listing(store::Database& db, const PostingBatch& batch, const std::string& external) {
  auto row = db.prepare(
      "SELECT j.id, j.seq, j.content_hash, j.closed_at IS NOT NULL FROM job_sources s JOIN jobs j ON j.id = s.job_id "
      "WHERE s.source = ?1 AND s.source_key = ?2 AND s.external_id = ?3");
  row.bind(1, batch.source).bind(2, batch.key).bind(3, external);
  if (!row.step()) return std::nullopt;
  return StoredJob{row.text(0), row.integer(1), row.text(2), row.integer(3) != 0};
}

// An open job with this content wins over a closed (kept) one, which the posting then reopens.
std::optional<StoredJob> job_by_hash(store::Database& db, const std::string& hash) {
  // An open job sorts first, because false orders before true; among equals the oldest
  // first_seen_at wins.
  auto row = db.prepare(
      "SELECT id, seq, content_hash, closed_at IS NOT NULL FROM jobs WHERE content_hash = ?1 "
      "ORDER BY closed_at IS NOT NULL, first_seen_at LIMIT 1");
  row.bind(1, hash);
  if (!row.step()) return std::nullopt;
  return StoredJob{row.text(0), row.integer(1), row.text(2), row.integer(3) != 0};
}

void link_listing(store::Database& db, const PostingBatch& batch, const std::string& external, const std::string& job,
                  const std::string& now) {
  // An upsert: an existing listing is repointed to this job and its last_seen_at refreshed.
  db.prepare(
        "INSERT INTO job_sources(source, source_key, external_id, job_id, last_seen_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(source, source_key, external_id) DO UPDATE SET job_id = excluded.job_id, "
        "last_seen_at = excluded.last_seen_at")
      .bind(1, batch.source)
      .bind(2, batch.key)
      .bind(3, external)
      .bind(4, job)
      .bind(5, now)
      .run();
}

void touch(store::Database& db, const StoredJob& job, const std::string& now) {
  // Clearing closed_at reopens a job that was closed and kept.
  db.prepare("UPDATE jobs SET last_seen_at = ?2, closed_at = NULL WHERE id = ?1").bind(1, job.id).bind(2, now).run();
}

// Rewrites a job from new text: record, classification, hash and both index entries.
void rewrite(store::Database& db, const StoredJob& job, const PostingBatch& batch, const Normalized& n,
             const Classifier& classifier, const std::string& now) {
  // The id and seq stay the same, so index_job replaces the entries of that seq.
  const json record = build_job_record(job.id, batch.source, n.content_hash, n.job, classifier.classify(n.job.text));
  db.prepare(
        "UPDATE jobs SET record = ?2, source_text = ?3, content_hash = ?4, source = ?5, posted_at = ?6, "
        "last_seen_at = ?7, closed_at = NULL, taxonomy_version = ?8 WHERE id = ?1")
      .bind(1, job.id)
      .bind(2, record.dump())
      .bind(3, job_text_to_json(n.job).dump())
      .bind(4, n.content_hash)
      .bind(5, batch.source)
      .bind(6, n.job.posted_at)
      .bind(7, now)
      .bind(8, classifier.version())
      .run();
  index_job(db, job.seq, record, n.job);
}

std::string insert(store::Database& db, const PostingBatch& batch, const Normalized& n, const Classifier& classifier,
            const std::string& now) {
  const std::string id = new_uuid();
  const json record = build_job_record(id, batch.source, n.content_hash, n.job, classifier.classify(n.job.text));
  // ?7 is bound once and fills both first_seen_at and last_seen_at.
  auto row = db.prepare(
        "INSERT INTO jobs(id, record, source_text, content_hash, source, posted_at, first_seen_at, last_seen_at, "
        "taxonomy_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8) RETURNING seq");
  row.bind(1, id)
      .bind(2, record.dump())
      .bind(3, job_text_to_json(n.job).dump())
      .bind(4, n.content_hash)
      .bind(5, batch.source)
      .bind(6, n.job.posted_at)
      .bind(7, now)
      .bind(8, classifier.version());
  // step() yields the RETURNING seq. A missing row aborts the whole batch's transaction through
  // the exception.
  if (!row.step()) throw store::DatabaseError("a new job has no row");
  const std::int64_t seq = row.integer(0);
  row.run();  // finishes the statement, so the row is written before it is indexed
  index_job(db, seq, record, n.job);
  // The listing is linked after the job row exists, because job_sources.job_id references
  // jobs(id).
  link_listing(db, batch, n.external_id, id, now);
  return id;
}

// Drops the listings a complete batch no longer has; a job without listings closes: kept (with closedAt) when the
// user saved or applied to it, removed with its index entries otherwise.
int close_unlisted(store::Database& db, const PostingBatch& batch, const std::set<std::string>& listed,
                   const std::string& now) {
  // Rows are collected before any delete, so the SELECT is not stepping over a table being
  // changed.
  std::vector<std::pair<std::string, std::string>> gone;  // external id, job id
  auto rows = db.prepare("SELECT external_id, job_id FROM job_sources WHERE source = ?1 AND source_key = ?2");
  rows.bind(1, batch.source).bind(2, batch.key);
  while (rows.step())
    if (!listed.contains(rows.text(0))) gone.emplace_back(rows.text(0), rows.text(1));

  int closed = 0;
  for (const auto& [external, job] : gone) {
    db.prepare("DELETE FROM job_sources WHERE source = ?1 AND source_key = ?2 AND external_id = ?3")
        .bind(1, batch.source)
        .bind(2, batch.key)
        .bind(3, external)
        .run();
    auto others = db.prepare("SELECT COUNT(*) FROM job_sources WHERE job_id = ?1");
    others.bind(1, job).step();
    // A job still listed by another source or key stays open.
    if (others.integer(0) > 0) continue;
    ++closed;
    if (job_is_kept(db, job)) {
      // The IS NULL guard keeps the first closing time if the job was already closed.
      db.prepare("UPDATE jobs SET closed_at = ?2 WHERE id = ?1 AND closed_at IS NULL").bind(1, job).bind(2, now).run();
    } else {
      remove_job(db, job);
    }
  }
  // Counts both jobs closed and kept and jobs removed.
  return closed;
}

}  // namespace

IngestResult ingest_postings(store::Database& db, const PostingBatch& batch) {
  if (is_blank(batch.source) || is_blank(batch.key))
    throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, "A posting batch needs a source and a key.");
  IngestResult result;
  db.transaction([&] {
    // One timestamp and one classifier serve the whole batch.
    const std::string now = iso_now();
    const CatalogueSettings settings = catalogue_settings(db);
    const auto classifier = classifier_for(settings.taxonomy);
    std::set<std::string> listed;
    for (const auto& raw : batch.postings) {
      const auto n = normalize(raw, batch, settings, now);
      if (!n) {
        // Still listed, only unreadable this time: keeping its id seen stops a complete batch from closing it.
        if (auto id = clean_line(raw.external_id, 300); !id.empty()) listed.insert(id);
        ++result.skipped;
        continue;
      }
      // insert().second is false for an id already seen in this batch.
      if (!listed.insert(n->external_id).second) {
        ++result.skipped;  // the same id twice in one answer
        continue;
      }
      if (auto job = job_by_listing(db, batch, n->external_id)) {
        if (job->content_hash == n->content_hash) {
          touch(db, *job, now);
          link_listing(db, batch, n->external_id, job->id, now);
          // A closed job seen again is reopened by touch, so it counts as updated rather than
          // unchanged.
          ++(job->closed ? result.updated : result.unchanged);
        } else {
          // rewrite also clears closed_at, and the new text puts the job into changed for
          // enrichment.
          rewrite(db, *job, batch, *n, *classifier, now);
          link_listing(db, batch, n->external_id, job->id, now);
          ++result.updated;
          result.changed.push_back(job->id);
        }
        continue;
      }
      // Only the new listing is linked here. The job's text is unchanged, so it is not added to
      // changed.
      if (auto same = job_by_hash(db, n->content_hash)) {
        // Another listing of a job already in the catalogue (the same posting on two boards, or one coming back).
        touch(db, *same, now);
        link_listing(db, batch, n->external_id, same->id, now);
        ++(same->closed ? result.updated : result.unchanged);
        continue;
      }
      result.changed.push_back(insert(db, batch, *n, *classifier, now));
      ++result.added;
    }
    // Only a complete batch may close jobs, since a partial one would wrongly drop everything it
    // did not carry.
    if (batch.complete) result.closed = close_unlisted(db, batch, listed, now);
  });
  return result;
}

}  // namespace tully::domain

/*
 * Reclassifies stored jobs whose taxonomy version differs from the current classifier's, one
 * transaction per batch, and drives that work from a background thread. reclassify_batch rebuilds
 * each selected job's record from its stored source text, writes the record with the new version,
 * and reindexes it. The worker loop drains batches until one returns zero, then remembers that
 * version so it does not rescan. stopping_, guarded by mutex_, ends the loop; the destructor sets
 * it, wakes the thread and joins it.
 */
#include "domain/jobs/reclassify.hpp"

#include <vector>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/classify.hpp"
#include "util/log.hpp"

namespace tully::domain {

using nlohmann::json;

int reclassify_batch(store::Database& db, int limit) {
  return db.transaction([&] {
    // The classifier is resolved inside the transaction, so the version filtered on and the
    // version written are the same one.
    const auto classifier = classifier_for(catalogue_settings(db).taxonomy);
    struct Row {
      std::int64_t seq;
      std::string id, source, hash, text;
    };
    std::vector<Row> rows;
    auto select = db.prepare(
        "SELECT seq, id, source, content_hash, source_text FROM jobs WHERE taxonomy_version <> ?1 LIMIT ?2");
    select.bind(1, classifier->version()).bind(2, limit);
    while (select.step()) rows.push_back({select.integer(0), select.text(1), select.text(2), select.text(3), select.text(4)});
    for (const auto& row : rows) {
      const JobText text = job_text_from_json(json::parse(row.text));
      const json record = build_job_record(row.id, row.source, row.hash, text, classifier->classify(text.text));
      db.prepare("UPDATE jobs SET record = ?2, taxonomy_version = ?3 WHERE id = ?1")
          .bind(1, row.id)
          .bind(2, record.dump())
          .bind(3, classifier->version())
          .run();
      // The text index is rewritten with the new record, keyed by seq.
      index_job(db, row.seq, record, text);
    }
    return static_cast<int>(rows.size());
  });
}

ReclassifyWorker::ReclassifyWorker(store::Database& db, std::chrono::milliseconds interval)
    : db_(db), interval_(interval), thread_([this] { run(); }) {}

ReclassifyWorker::~ReclassifyWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ReclassifyWorker::run() {
  std::string done_version;  // the taxonomy whose jobs are all classified; empty until the first pass
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      const std::string version = db_.read([&] { return classifier_for(catalogue_settings(db_).taxonomy)->version(); });
      if (version != done_version) {
        int total = 0;
        // Stops when a batch returns 0; stopping_ is checked between batches, so shutdown waits
        // for at most one batch.
        for (int n; (n = reclassify_batch(db_)) > 0;) {
          total += n;
          std::lock_guard check(mutex_);
          if (stopping_) return;
        }
        if (total > 0) log_info("jobs reclassified with taxonomy " + version + ": " + std::to_string(total));
        // Only reached when every batch succeeded; after an exception done_version stays old and
        // the next wake retries.
        done_version = version;
      }
    } catch (const std::exception& error) {
      log_error(std::string("job reclassification failed: ") + error.what());
    }
    lock.lock();
    // The predicate lets the destructor's notify end the wait before the interval.
    wake_.wait_for(lock, interval_, [this] { return stopping_; });
  }
}

}  // namespace tully::domain

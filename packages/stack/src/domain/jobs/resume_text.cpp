/*
 * Keeps one process-wide résumé text reader: setting replaces the stored function under a mutex,
 * and reading calls it, answering nothing while none is set.
 */
#include "domain/jobs/resume_text.hpp"

#include <mutex>

namespace tully::domain {
namespace {

std::mutex reader_mutex;
ResumeTextReader& registered() {
  static ResumeTextReader reader;
  return reader;
}

}  // namespace

void set_resume_text_reader(ResumeTextReader reader) {
  std::lock_guard lock(reader_mutex);
  registered() = std::move(reader);
}

std::optional<std::string> read_resume_text(store::Database& db, std::string_view resume_id) {
  ResumeTextReader reader;
  {
    std::lock_guard lock(reader_mutex);
    // The reader is copied under the lock and called after the lock is released, so a slow reader
    // does not block a concurrent set_resume_text_reader.
    reader = registered();
  }
  return reader ? reader(db, resume_id) : std::nullopt;
}

}  // namespace tully::domain

/*
 * Turns a stored résumé and a request body into a PDF or DOCX file, a page count, or a reading
 * report. All three entry points go through prepare, which resolves the template, paper and
 * language and builds the document. The PDF export and the reading check share one process-wide
 * cache keyed by résumé, revision, template, paper and language, so a check right after an export
 * with the same choices reuses the rendered bytes. A writer failure becomes an export_failed
 * refusal everywhere except the reading check, which reports it instead.
 */
#include "domain/resumes/export.hpp"

#include "domain/resumes/document.hpp"
#include "domain/resumes/record.hpp"
#include "export/docx_writer.hpp"
#include "export/pdf_renderer.hpp"
#include "export/reading_check.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

#include <list>
#include <mutex>

namespace tully::domain {

using nlohmann::json;

namespace {

template <std::size_t N>
std::optional<std::string> checked_choice(const json& body, const char* key, const std::array<std::string_view, N>& allowed) {
  const json* value = member(body, key);
  // Absent and null both mean "use the default". Any other value, of any JSON type, goes to
  // require_one_of together with the allowed list.
  if (value == nullptr || value->is_null()) return std::nullopt;
  return require_one_of(*value, key, allowed);
}

void check_page_count(int pages) {
  // The limit itself passes: 40 pages is accepted and 41 is refused.
  if (pages > kResumePageLimit)
    throw rejected_fields({{"resume", "at most " + std::to_string(kResumePageLimit) +
                                          " pages once laid out for export (got " + std::to_string(pages) + ")"}});
}

// The last PDF per résumé, for the reading check that the client runs right after an export.
class PdfCache {
 public:
  static constexpr std::size_t kEntries = 16;
  struct Entry {
    std::string key;
    exporter::RenderedPdf pdf;
  };
  std::optional<exporter::RenderedPdf> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    // The entry is returned as a copy, so the caller can keep using the PDF after the lock is
    // released.
    for (const auto& e : entries_)
      if (e.key == key) return e.pdf;
    return std::nullopt;
  }
  void put(const std::string& resume_id, const std::string& key, const exporter::RenderedPdf& pdf) {
    std::lock_guard lock(mutex_);
    // Dropping every key that starts with the id and a bar keeps at most one entry per résumé. The
    // bar stops id "ab" from clearing the entries of "abc".
    entries_.remove_if([&](const Entry& e) { return e.key.rfind(resume_id + "|", 0) == 0; });
    entries_.push_front({key, pdf});
    // New entries go in front, so when a seventeenth entry arrives, the one dropped is the least
    // recently stored.
    if (entries_.size() > kEntries) entries_.pop_back();
  }

 private:
  std::mutex mutex_;
  std::list<Entry> entries_;
};

PdfCache& pdf_cache() {
  static PdfCache cache;
  return cache;
}

std::string cache_key(const StoredResume& r, const std::string& template_id, exporter::PageSize size,
                      const std::string& language) {
  // For example, id r1 at revision 3 with template T on A4 in en-US gives "r1|3|T|a4|en-US". Any
  // new revision makes earlier entries unreachable.
  return r.id + "|" + std::to_string(r.revision) + "|" + template_id + "|" +
         (size == exporter::PageSize::a4 ? "a4" : "letter") + "|" + language;
}

// The request's choices resolved, and the document they give.
struct Prepared {
  std::string template_id;
  exporter::PageSize page_size;
  std::string language;
  StoredResume resume;
  exporter::Document document;
};

Prepared prepare(const StoredResume& stored, const json& body, const json& settings) {
  Prepared p;
  // An absent template falls back to the résumé's own. The paper choice goes to resume_page_size,
  // which uses the settings when the body names none.
  p.template_id = checked_choice(body, "template", kResumeTemplates).value_or(stored.template_id);
  p.page_size = resume_page_size(checked_choice(body, "pageSize", kPageSizes), settings);
  p.resume = stored;
  p.resume.content = checked_resume_content(stored.content);  // stored data may come from an older backup
  p.language = settings.value("language", "en-US");
  p.document = resume_document(p.resume, p.template_id, p.page_size, p.language);
  return p;
}

Refusal export_failed(const exporter::RenderFailure& failure) {
  // The library's words only: never the résumé's text.
  log_error(std::string("resume export failed: ") + failure.what());
  return Refusal(RefusalKind::unavailable, refusal_codes::export_failed, "The document could not be written");
}

}  // namespace

ResumeFile export_resume(const StoredResume& stored, const json& body, const json& settings) {
  const std::string format = checked_choice(body, "format", kExportFormats).value_or("pdf");
  const Prepared p = prepare(stored, body, settings);
  const exporter::Document& document = p.document;

  ResumeFile file;
  try {
    if (format == "docx") {
      // DOCX is laid out once just to count pages, and the limit is enforced before any bytes are
      // written.
      check_page_count(exporter::count_pages(document));
      file.bytes = exporter::render_docx(document);
      file.content_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    } else {
      exporter::RenderedPdf pdf = exporter::render_pdf(document);
      check_page_count(pdf.pages);
      // The cache is filled only after the page check passes, so a refused document is never kept
      // for the reading check.
      pdf_cache().put(p.resume.id, cache_key(p.resume, p.template_id, p.page_size, p.language), pdf);
      file.bytes = std::move(pdf.bytes);
      file.pages = pdf.pages;
      file.missing_glyphs = std::move(pdf.missing_glyphs);
      file.content_type = "application/pdf";
    }
  } catch (const exporter::RenderFailure& failure) {
    throw export_failed(failure);
  }
  file.file_name = export_file_slug(p.resume) + "." + format;
  return file;
}

int count_resume_pages(const StoredResume& stored, const json& settings) {
  // An empty body means the stored template and the settings' paper.
  const Prepared p = prepare(stored, json::object(), settings);
  try {
    return exporter::count_pages(p.document);
  } catch (const exporter::RenderFailure& failure) {
    throw export_failed(failure);
  }
}

json check_resume_reading(const StoredResume& stored, const json& body, const json& settings) {
  const Prepared p = prepare(stored, body, settings);
  const std::string key = cache_key(p.resume, p.template_id, p.page_size, p.language);
  exporter::ReadingReport report;
  try {
    std::optional<exporter::RenderedPdf> pdf = pdf_cache().find(key);
    // A miss, such as when another résumé's export has pushed this entry out, renders the PDF
    // again and stores it for the next check.
    if (!pdf) {
      pdf = exporter::render_pdf(p.document);
      pdf_cache().put(p.resume.id, key, *pdf);
    }
    report = exporter::check_reading(p.document, *pdf);
  } catch (const exporter::RenderFailure& failure) {
    // A render failure becomes a no_text problem instead of a refusal. prepare runs before the
    // try, so its refusals of bad choices or over-limit content still propagate.
    log_error(std::string("resume reading check could not write the PDF: ") + failure.what());
    report.problems.push_back({"no_text", "", "The PDF could not be written."});
  }
  json problems = json::array(), warnings = json::array();
  for (const auto& problem : report.problems)
    problems.push_back({{"kind", problem.kind}, {"section", problem.section}, {"text", problem.text}});
  for (const auto& warning : report.warnings) warnings.push_back({{"kind", warning.kind}, {"text", warning.text}});
  return {{"readable", report.readable},
          {"template", p.template_id},
          {"pageSize", p.page_size == exporter::PageSize::a4 ? "a4" : "letter"},
          {"pages", report.pages},
          {"checkedAt", iso_now()},
          {"problems", std::move(problems)},
          {"warnings", std::move(warnings)}};
}

}  // namespace tully::domain

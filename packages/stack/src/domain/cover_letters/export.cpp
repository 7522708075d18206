/*
 * Turns a stored letter into an in-memory PDF or DOCX file. The request body picks the format and
 * template, and the settings give the language and page size. letter_document lays out the letter,
 * and one of the two writers renders it. A writer failure becomes an export_failed refusal, and
 * the file name is the letter's slug with the format as its extension.
 */
#include "domain/cover_letters/export.hpp"

#include "domain/cover_letters/document.hpp"
#include "domain/resumes/document.hpp"
#include "domain/resumes/record.hpp"
#include "export/docx_writer.hpp"
#include "export/pdf_renderer.hpp"
#include "util/log.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// An absent or null key yields nullopt so the caller's default applies; any other value goes
// through require_one_of and must be one of `allowed`.
template <std::size_t N>
std::optional<std::string> checked_choice(const json& body, const char* key, const std::array<std::string_view, N>& allowed) {
  const json* value = member(body, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return require_one_of(*value, key, allowed);
}

// Logs and reports only failure.what(), so the message carries the writer's cause while the
// letter's content stays out of logs and responses.
Refusal export_failed(const exporter::RenderFailure& failure) {
  // The library's words only: never the letter's text.
  log_error(std::string("cover letter export failed: ") + failure.what());
  return Refusal(RefusalKind::unavailable, refusal_codes::export_failed,
                 std::string("The cover letter could not be written: ") + failure.what());
}

}  // namespace

LetterFile export_cover_letter(const StoredLetter& letter, const json& body, const json& settings, const json& profile,
                               TimePoint now) {
  const std::string format = checked_choice(body, "format", kExportFormats).value_or("pdf");
  const std::string template_id = checked_choice(body, "template", kCoverLetterTemplates).value_or(letter.template_id);
  const std::string language = settings.value("language", "en-US");
  // Passing nullopt leaves the page size wholly to the settings; the date is the local date at
  // `now`, so the same letter exported on a later day shows that later day.
  const exporter::Document document = letter_document(letter, template_id, resume_page_size(std::nullopt, settings),
                                                      language, profile, local_date(now));
  LetterFile file;
  try {
    if (format == "docx") {
      file.bytes = exporter::render_docx(document);
      file.content_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    } else {
      file.bytes = exporter::render_pdf(document).bytes;
      file.content_type = "application/pdf";
    }
  } catch (const exporter::RenderFailure& failure) {
    throw export_failed(failure);
  }
  // The extension is the checked format string itself, e.g. slug "cover-letter-acme-designer" with
  // format "docx" gives "cover-letter-acme-designer.docx".
  file.file_name = letter_file_slug(letter) + "." + format;
  return file;
}

}  // namespace tully::domain

// Any résumé JSON goes through the reader; whatever it accepts is mapped to a document in one of the eight templates
// and written as PDF and as DOCX. Nothing may crash, hang or throw anything but a refusal: text in any script, emoji,
// control characters, endless words. The first byte picks the template and the paper; the rest is the record.
#include <cstdint>
#include <string_view>

#include "domain/resumes/document.hpp"
#include "domain/resumes/record.hpp"
#include "export/docx_writer.hpp"
#include "export/pdf_renderer.hpp"

// Fontconfig and cairo keep process-wide caches (font patterns, scaled fonts) that they free only at an explicit
// reset; the leak checker would report them on the first input. Leaks through our own code still show.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libcairo.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const auto choice = static_cast<unsigned>(data[0]);
  const auto record = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                                            nullptr, /*allow_exceptions=*/false);
  if (record.is_discarded()) return 0;
  tully::domain::FieldErrors errors;
  tully::domain::StoredResume resume;
  resume.id = "fuzz";
  resume.name = "Fuzz resume";
  resume.content = tully::domain::read_resume_content(record, errors);
  if (!errors.empty()) return 0;
  const auto template_id = tully::domain::kResumeTemplates[choice % tully::domain::kResumeTemplates.size()];
  const auto paper = (choice & 0x80) ? tully::exporter::PageSize::letter : tully::exporter::PageSize::a4;
  const auto document = tully::domain::resume_document(resume, template_id, paper, (choice & 0x40) ? "ja-JP" : "en-US");
  tully::exporter::render_pdf(document);
  tully::exporter::render_docx(document);
  tully::domain::export_file_slug(resume);
  return 0;
}

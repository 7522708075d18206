/*
 * Turns an export request into a finished file. The format and template are read from the body,
 * with defaults, and the portfolio and the master image of each referenced picture are loaded.
 * portfolio_document then lays out the document, and the DOCX or PDF writer renders it into
 * memory. The file name is portfolio_file_slug with the format as its extension.
 */
#include "domain/portfolio/export.hpp"

#include "domain/portfolio/document.hpp"
#include "domain/portfolio/media.hpp"
#include "domain/resumes/document.hpp"
#include "domain/resumes/record.hpp"
#include "export/docx_writer.hpp"
#include "export/pdf_renderer.hpp"
#include "export/render_failure.hpp"
#include "util/log.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

template <std::size_t N>
std::string choice(const json& body, const char* key, const std::array<std::string_view, N>& allowed,
                   std::string_view fallback) {
  // A missing member and an explicit null both take the fallback; any other value goes to
  // require_one_of, with the key for its message.
  const json* value = member(body, key);
  if (value == nullptr || value->is_null()) return std::string(fallback);
  return require_one_of(*value, key, allowed);
}

}  // namespace

PortfolioFile export_portfolio(store::Database& db, const std::filesystem::path& data_dir, const json& body,
                               const json& settings) {
  // From here on format is one of kExportFormats, and anything but "docx" renders as PDF below.
  const std::string format = choice(body, "format", kExportFormats, "pdf");
  const std::string template_id = choice(body, "template", kPortfolioTemplates, "modern");
  const StoredPortfolio portfolio = load_portfolio(db);
  // A missing language reads as en-US; portfolio_texts maps tags it does not know to the English
  // labels.
  const std::string language = settings.value("language", "en-US");
  // The stored masters go in as they are: exports re-encode nothing.
  std::map<std::string, exporter::ImageBlock> pictures;
  for (const auto& project : portfolio.projects) {
    // Several projects can share one media id, but each master is read only once.
    if (project.media_id.empty() || pictures.contains(project.media_id)) continue;
    // A master that cannot be read leaves its projects without a picture. A png master is labelled
    // image/png and any other as image/jpeg.
    if (auto master = read_master(db, data_dir, project.media_id))
      pictures[project.media_id] = {std::move(master->bytes), master->format == "png" ? "image/png" : "image/jpeg",
                                    master->width, master->height, 0, ""};
  }
  const exporter::Document document =
      portfolio_document(portfolio, template_id, resume_page_size(std::nullopt, settings), language, pictures);
  PortfolioFile file;
  // Only RenderFailure becomes a refusal; any other exception passes through unchanged.
  try {
    if (format == "docx") {
      file.bytes = exporter::render_docx(document);
      file.content_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    } else {
      file.bytes = exporter::render_pdf(document).bytes;
      file.content_type = "application/pdf";
    }
  } catch (const exporter::RenderFailure& failure) {
    // The library's words only: never the portfolio's text.
    log_error(std::string("portfolio export failed: ") + failure.what());
    throw Refusal(RefusalKind::unavailable, refusal_codes::export_failed, "The document could not be written");
  }
  file.file_name = portfolio_file_slug(portfolio) + "." + format;
  return file;
}

}  // namespace tully::domain

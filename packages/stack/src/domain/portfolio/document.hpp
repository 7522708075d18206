// The portfolio as an export document: the preview's order (featured projects first, then the others), each project
// with its role, description, technologies and links, on one of the four portfolio templates. The few fixed labels
// come from a table per language (en-US, es-ES, fr-FR, ja-JP; other languages read as en-US).
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "domain/portfolio/store.hpp"
#include "export/document.hpp"

namespace tully::domain {

inline constexpr std::array<std::string_view, 4> kPortfolioTemplates = {"modern", "gaming", "minimal", "showcase"};

struct PortfolioTexts {
  std::string_view my_portfolio, featured, more, projects, technologies, view_project, source_code, website, subject;
};
const PortfolioTexts& portfolio_texts(std::string_view language);

// `pictures`: the stored masters by media id, as image blocks (bytes, type, pixel size); a project whose picture is
// not among them is laid out without one.
exporter::Document portfolio_document(const StoredPortfolio& portfolio, std::string_view template_id,
                                      exporter::PageSize page_size, std::string_view language,
                                      const std::map<std::string, exporter::ImageBlock>& pictures = {});

// "portfolio-<title>" folded to ASCII letters, digits and hyphens, at most 80 characters; "portfolio" when the
// title leaves nothing usable. Safe to put into a header as it is.
std::string portfolio_file_slug(const StoredPortfolio& portfolio);

}  // namespace tully::domain

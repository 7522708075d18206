/*
 * Builds the export document for a portfolio. portfolio_document sets the page size, theme and
 * metadata, add_header writes the title, contact and bio, and the projects follow in two groups,
 * featured first, each laid out by add_project. The labels come from a fixed table per language.
 * The template id picks both the theme (portfolio_theme) and where and how wide each project's
 * picture sits (picture_look). portfolio_file_slug turns the title into an ASCII file name, apart
 * from the document.
 */
#include "domain/portfolio/document.hpp"

#include <glib.h>

#include <cctype>

#include "export/themes.hpp"

namespace tully::domain {

namespace ex = tully::exporter;

namespace {

// Aggregate initialisation binds by position, so each table lists its words in PortfolioTexts
// order: my_portfolio, featured, more, projects, technologies, view_project, source_code, website,
// subject.
const PortfolioTexts kEnglish = {"My Portfolio", "Featured Projects", "More Projects", "Projects", "Technologies",
                                 "View Project", "Source Code", "Website", "Portfolio"};
const PortfolioTexts kSpanish = {"Mi portafolio", "Proyectos destacados", "Más proyectos", "Proyectos",
                                 "Tecnologías", "Ver proyecto", "Código fuente", "Sitio web", "Portafolio"};
const PortfolioTexts kFrench = {"Mon portfolio", "Projets phares", "Autres projets", "Projets", "Technologies",
                                "Voir le projet", "Code source", "Site web", "Portfolio"};
const PortfolioTexts kJapanese = {"マイポートフォリオ", "注目のプロジェクト", "その他のプロジェクト", "プロジェクト",
                                  "使用技術", "プロジェクトを見る", "ソースコード", "ウェブサイト", "ポートフォリオ"};

// Each portfolio template on the type and colours of a document theme: gaming's bold banner, minimal's single serif
// column; showcase starts every featured project on its own page.
ex::Theme portfolio_theme(std::string_view template_id) {
  if (template_id == "gaming") {
    // The résumé theme's banner and accent on a white body, so the pages print.
    ex::Theme theme = ex::theme_named("gaming");
    theme.page = ex::Color::hex(0xFFFFFF);
    theme.text = ex::Color::hex(0x212121);
    // Headings take the banner colour, so they match the gaming banner on the white page.
    theme.heading = theme.banner;
    theme.muted = ex::Color::hex(0x595959);
    return theme;
  }
  if (template_id == "minimal") return ex::theme_named("classic");
  if (template_id == "showcase") return ex::theme_named("creative");
  // Any template id other than the three above falls through to the modern look.
  return ex::theme_named("modern");
}

// A missing or non-string member reads as "", so callers only need to test for blank or empty.
std::string text_of(const nlohmann::json& metadata, const char* key) {
  const auto* value = member(metadata, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // Items are comma-separated with no leading separator: {"Unity", "Godot"} gives "Unity, Godot".
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

void add_header(std::vector<ex::Block>& blocks, const nlohmann::json& metadata, const PortfolioTexts& texts) {
  ex::HeaderBlock header;
  const std::string title = text_of(metadata, "title");
  // A blank title falls back to the language's "My Portfolio" label, the same rule
  // portfolio_document applies to the metadata title.
  header.name = is_blank(title) ? std::string(texts.my_portfolio) : title;
  // The email is trimmed before the mailto address is built; the run's link is whatever
  // ex::safe_link returns for it.
  if (const std::string email = trim(text_of(metadata, "email")); !email.empty()) {
    ex::Run run{email};
    run.link = ex::safe_link("mailto:" + email);
    header.contact.push_back(std::move(run));
  }
  if (const std::string website = text_of(metadata, "website"); !website.empty()) {
    const std::string url = ex::safe_link(website);
    // When ex::safe_link gives an empty link, the raw website text becomes the label with no link;
    // otherwise the label is the localized "Website" word.
    header.links.push_back({url.empty() ? website : std::string(texts.website), url});
  }
  blocks.push_back(std::move(header));
  // The bio becomes one untrimmed paragraph, and only when it has a non-blank character.
  if (const std::string bio = text_of(metadata, "bio"); !is_blank(bio)) blocks.push_back(ex::ParagraphBlock{{{bio}}});
}

// A description keeps its line breaks; blank lines start new paragraphs.
void add_description(std::vector<ex::Block>& blocks, const std::string& description) {
  std::size_t start = 0;
  while (start < description.size()) {
    // Splitting on "\n\n": "A\nB\n\n\nC" gives "A\nB" and "\nC", so single line breaks stay inside
    // a paragraph.
    std::size_t end = description.find("\n\n", start);
    if (end == std::string::npos) end = description.size();
    const std::string piece = trim(description.substr(start, end - start));
    // A piece that trims to nothing is dropped, so extra blank lines make no empty paragraphs.
    if (!piece.empty()) blocks.push_back(ex::ParagraphBlock{{{piece}}});
    // When no break was found, end is the size, so start passes the end and the loop stops.
    start = end + 2;
  }
}

// How wide each template draws a project's picture, in points (0: the whole column), and where.
struct PictureLook {
  double width = 0;
  bool after_text = false;
};

PictureLook picture_look(std::string_view template_id, bool featured) {
  // Minimal ignores featured: every project gets a 110-point thumbnail after its text.
  if (template_id == "minimal") return {110, true};  // text first, a small thumbnail
  // Featured projects take the whole column (width 0) in every template but minimal.
  if (template_id == "showcase") return {featured ? 0.0 : 140.0, false};
  if (template_id == "gaming") return {featured ? 0.0 : 220.0, false};
  return {featured ? 0.0 : 240.0, false};  // modern
}

void add_picture(std::vector<ex::Block>& blocks, const ex::ImageBlock* picture, const PictureLook& look,
                 const std::string& title) {
  if (picture == nullptr) return;
  // The block is copied so the entry in the pictures map keeps its own width and alt, since
  // several projects may share one media id.
  ex::ImageBlock block = *picture;
  block.width = look.width;
  block.alt = title;
  blocks.push_back(std::move(block));
}

void add_project(std::vector<ex::Block>& blocks, const StoredProject& project, const PortfolioTexts& texts,
                 bool compact, const ex::ImageBlock* picture, const PictureLook& look) {
  const ProjectFields& f = project.fields;
  std::string meta = f.role;
  // meta joins the role, platforms and engines with a middot and skips empty parts: role "Lead",
  // platforms {"PC"} and no engines give "Lead  ·  PC".
  if (!f.platforms.empty()) meta += (meta.empty() ? "" : "  ·  ") + joined(f.platforms);
  if (!f.engines.empty()) meta += (meta.empty() ? "" : "  ·  ") + joined(f.engines);
  // The entry links to the live address through ex::safe_link, the same address the View Project
  // run uses.
  blocks.push_back(ex::EntryBlock{f.title, "", meta, ex::safe_link(f.live_url)});
  if (!look.after_text) add_picture(blocks, picture, look, f.title);
  if (compact) {
    // The compact list at the end of a showcase: the first paragraph only.
    const std::string first = trim(f.description.substr(0, f.description.find("\n\n")));
    // With no blank line, find gives npos and the whole trimmed description is kept; an empty
    // first paragraph still adds an empty paragraph.
    blocks.push_back(ex::ParagraphBlock{{{first}}});
  } else {
    add_description(blocks, f.description);
  }
  if (!f.technologies.empty()) blocks.push_back(ex::TagListBlock{std::string(texts.technologies), f.technologies});
  std::vector<ex::Run> links;
  // The live and source addresses each become a labelled run only when ex::safe_link yields a
  // link, with a separator run between the two. When neither yields one, no links paragraph is
  // added.
  for (const auto& [label, address] : {std::pair{texts.view_project, f.live_url},
                                       std::pair{texts.source_code, f.github_url}}) {
    const std::string url = ex::safe_link(address);
    if (url.empty()) continue;
    if (!links.empty()) links.push_back({"  ·  "});
    ex::Run run{std::string(label) + ": " + url};
    run.link = url;
    links.push_back(std::move(run));
  }
  if (!links.empty()) blocks.push_back(ex::ParagraphBlock{std::move(links)});
  if (look.after_text) add_picture(blocks, picture, look, f.title);
  // Each project ends with a spacer, so consecutive entries stay apart.
  blocks.push_back(ex::SpacerBlock{});
}

}  // namespace

// Only exact tags match, so "es" or "es-MX" read as English.
const PortfolioTexts& portfolio_texts(std::string_view language) {
  if (language == "es-ES") return kSpanish;
  if (language == "fr-FR") return kFrench;
  if (language == "ja-JP") return kJapanese;
  return kEnglish;
}

ex::Document portfolio_document(const StoredPortfolio& portfolio, std::string_view template_id,
                                ex::PageSize page_size, std::string_view language,
                                const std::map<std::string, ex::ImageBlock>& pictures) {
  const PortfolioTexts& texts = portfolio_texts(language);
  ex::Document doc;
  doc.page_size = page_size;
  doc.theme = portfolio_theme(template_id);
  const std::string title = text_of(portfolio.metadata, "title");
  doc.metadata.title = is_blank(title) ? std::string(texts.my_portfolio) : title;
  doc.metadata.author = text_of(portfolio.metadata, "author");
  doc.metadata.subject = std::string(texts.subject);
  // The language string is passed on unchanged, even when its labels fell back to English.
  doc.metadata.language = std::string(language);
  doc.metadata.created = portfolio.created_at;
  doc.metadata.modified = portfolio.updated_at;

  auto& blocks = doc.blocks;
  add_header(blocks, portfolio.metadata, texts);
  // A project with no media id, or one whose id is not in pictures, gets nullptr and is laid out
  // without a picture.
  auto picture_of = [&](const StoredProject& p) -> const ex::ImageBlock* {
    auto found = pictures.find(p.media_id);
    return p.media_id.empty() || found == pictures.end() ? nullptr : &found->second;
  };
  std::vector<const StoredProject*> featured, others;
  // Both groups keep the order of portfolio.projects; only the featured flag splits them.
  for (const auto& p : portfolio.projects) (p.fields.featured ? featured : others).push_back(&p);
  if (!featured.empty()) {
    blocks.push_back(ex::HeadingBlock{std::string(texts.featured), 1});
    for (const auto* p : featured)
      add_project(blocks, *p, texts, false, picture_of(*p), picture_look(template_id, true));
  }
  if (!others.empty()) {
    // The second group is headed "More Projects" after a featured group, and plain "Projects" when
    // nothing is featured.
    blocks.push_back(ex::HeadingBlock{std::string(featured.empty() ? texts.projects : texts.more), 1});
    // Only showcase shortens the non-featured projects to their first paragraph.
    for (const auto* p : others)
      add_project(blocks, *p, texts, template_id == "showcase", picture_of(*p), picture_look(template_id, false));
  }
  return doc;
}

std::string portfolio_file_slug(const StoredPortfolio& portfolio) {
  constexpr std::size_t kMaxSlug = 80;
  // For example, the title "  My Games! " gives "portfolio My Games!", which the loop turns into
  // "portfolio-my-games".
  const std::string source = "portfolio " + trim(text_of(portfolio.metadata, "title"));
  // g_str_to_ascii transliterates to ASCII in the C locale; its buffer is released with g_free
  // after the loop.
  gchar* folded = g_str_to_ascii(source.c_str(), "C");
  std::string slug;
  bool hyphen = false;
  // The loop stops once the slug reaches 80 characters, but the last step can add a hyphen and a
  // character together and reach 81.
  for (const char* p = folded; *p != '\0' && slug.size() < kMaxSlug; ++p) {
    const char c = *p;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // A run of non-alphanumeric characters becomes a single hyphen, written only between two
      // kept characters, so the slug never starts with one.
      if (hyphen && !slug.empty()) slug += '-';
      hyphen = false;
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      hyphen = true;
    }
  }
  g_free(folded);
  // Cuts the 81-character case back to 80; a trailing hyphen left by the cut is removed on the
  // next line.
  if (slug.size() > kMaxSlug) slug.resize(kMaxSlug);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "portfolio" : slug;
}

}  // namespace tully::domain

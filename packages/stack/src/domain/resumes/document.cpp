/*
 * Turns a stored résumé's content into an export document: a header block, then headed sections
 * for summary, experience, education, skills, projects and gaming context, each added only when it
 * has content. Labels, month names and date order come from a per-language text table, with
 * English for any unlisted language code. Helpers also pick the page size from a request or the
 * settings, and build an ASCII file-name slug.
 */
#include "domain/resumes/document.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "domain/resumes/record.hpp"
#include "export/themes.hpp"

namespace tully::domain {

using nlohmann::json;
namespace ex = tully::exporter;

namespace {

// Each table lists its texts in the order of the ResumeTexts members; the twelve month names are
// indexed by month minus one in display_date.
const ResumeTexts kEnglish = {
    "Professional Summary", "Experience", "Education", "Skills", "Projects", "Gaming Career Context",
    "Present", "GPA", "Your Name",
    "Technical", "Soft", "Gaming",
    "Target Roles", "Preferred Genres", "Platforms", "Key Achievements",
    "LinkedIn", "GitHub", "Website",
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    "Résumé"};
const ResumeTexts kSpanish = {
    "Resumen profesional", "Experiencia", "Formación", "Habilidades", "Proyectos", "Contexto de carrera en videojuegos",
    "Actualidad", "Nota media", "Tu nombre",
    "Técnicas", "Personales", "Videojuegos",
    "Puestos objetivo", "Géneros preferidos", "Plataformas", "Logros clave",
    "LinkedIn", "GitHub", "Sitio web",
    {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
    "Currículum"};
const ResumeTexts kFrench = {
    "Résumé professionnel", "Expérience", "Formation", "Compétences", "Projets", "Parcours dans le jeu vidéo",
    "Aujourd’hui", "Moyenne", "Votre nom",
    "Techniques", "Relationnelles", "Jeu vidéo",
    "Postes visés", "Genres préférés", "Plateformes", "Réalisations clés",
    "LinkedIn", "GitHub", "Site web",
    {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
    "CV"};
const ResumeTexts kJapanese = {
    "職務要約", "職歴", "学歴", "スキル", "プロジェクト", "ゲーム業界でのキャリア",
    "現在", "GPA", "氏名",
    "技術", "ソフトスキル", "ゲーム",
    "希望職種", "好きなジャンル", "プラットフォーム", "主な実績",
    "LinkedIn", "GitHub", "ウェブサイト",
    {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
    "履歴書"};

// An absent key gives an empty string.
std::string text_of(const json& record, const char* key) { return record.value(key, ""); }

// An absent key gives an empty list.
std::vector<std::string> list_of(const json& record, const char* key) {
  std::vector<std::string> out;
  if (record.contains(key))
    for (const auto& item : record[key]) out.push_back(item.get<std::string>());
  return out;
}

// A description: lines that start with a bullet mark and a space become bullets, other lines paragraphs.
void add_description(std::vector<ex::Block>& blocks, const std::string& description) {
  ex::BulletListBlock bullets;
  // Moves a pending run of bullets out as one list block and starts a fresh one; it runs before
  // each paragraph and at the end.
  auto flush = [&] {
    if (!bullets.items.empty()) blocks.push_back(std::move(bullets));
    bullets = {};
  };
  std::size_t start = 0;
  // The <= lets a final line without a newline through; a trailing newline then yields an empty
  // line, which is skipped.
  while (start <= description.size()) {
    std::size_t end = description.find('\n', start);
    if (end == std::string::npos) end = description.size();
    const std::string line = description.substr(start, end - start);
    start = end + 1;
    // Blank lines are skipped without flushing, so bullets separated by blank lines stay in one
    // list.
    if (is_blank(line)) continue;
    const std::string trimmed = trim(line);
    std::size_t mark = 0;
    // Prefix sizes are in bytes: the hyphen and asterisk prefixes are 2, while the UTF-8 bullet
    // and en dash prefixes are 4. For example, the line - Shipped a demo becomes the bullet
    // Shipped a demo.
    for (std::string_view prefix : {"• ", "- ", "* ", "– "})
      if (trimmed.rfind(prefix, 0) == 0) mark = prefix.size();
    if (mark > 0) {
      bullets.items.push_back({{trim(trimmed.substr(mark))}});
    } else {
      flush();
      // Paragraphs use the untrimmed line, unlike bullets.
      blocks.push_back(ex::ParagraphBlock{{{line}}});
    }
  }
  flush();
}

// Key achievements: one per line or semicolon; commas stay inside an achievement.
std::vector<std::string> split_achievements(const std::string& text) {
  // For example, Title A; Title B, then a newline, then Title C, DLC gives three items: Title A,
  // Title B, and Title C, DLC.
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (!is_blank(piece)) out.push_back(trim(piece));
    piece.clear();
  };
  for (char c : text) {
    if (c == '\n' || c == ';') flush();
    else piece += c;
  }
  flush();
  return out;
}

void add_header(std::vector<ex::Block>& blocks, const json& info, const ResumeTexts& texts) {
  ex::HeaderBlock header;
  // An empty name falls back to the language's placeholder.
  header.name = text_of(info, "name").empty() ? std::string(texts.your_name) : text_of(info, "name");
  if (auto email = text_of(info, "email"); !email.empty()) {
    ex::Run run{email};
    run.link = ex::safe_link("mailto:" + trim(email));
    header.contact.push_back(std::move(run));
  }
  if (auto phone = text_of(info, "phone"); !phone.empty()) {
    // Only digits and plus signs are kept for the tel address, while the shown text stays as
    // typed: +1 (555) 123-4567 is offered to safe_link as tel:+15551234567. A phone with no digits
    // gets no link.
    std::string digits;
    for (char c : phone)
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '+') digits += c;
    ex::Run run{phone};
    if (!digits.empty()) run.link = ex::safe_link("tel:" + digits);
    header.contact.push_back(std::move(run));
  }
  if (auto location = text_of(info, "location"); !location.empty()) header.contact.push_back({location});
  // portfolio takes precedence over website; only one of them is shown.
  const std::string website = !text_of(info, "portfolio").empty() ? text_of(info, "portfolio") : text_of(info, "website");
  for (const auto& [label, address] : {std::pair{texts.linkedin, text_of(info, "linkedIn")},
                                       std::pair{texts.github, text_of(info, "github")},
                                       std::pair{texts.website, website}}) {
    if (address.empty()) continue;
    // An address that is not a safe link is shown as text, never as a link.
    const std::string url = ex::safe_link(address);
    // A link entry shows the label with the URL when safe_link accepts the address, and shows the
    // raw address with an empty URL otherwise.
    header.links.push_back({url.empty() ? address : std::string(label), url});
  }
  blocks.push_back(std::move(header));
}

void add_heading(std::vector<ex::Block>& blocks, std::string_view text) {
  blocks.push_back(ex::HeadingBlock{std::string(text), 1});
}

}  // namespace

const ResumeTexts& resume_texts(std::string_view language) {
  if (language == "es-ES") return kSpanish;
  if (language == "fr-FR") return kFrench;
  if (language == "ja-JP") return kJapanese;
  return kEnglish;
}

// An explicit request wins over the documentPageSize setting. auto, or any unrecognised value,
// gives Letter only for en-US and A4 for every other language.
ex::PageSize resume_page_size(const std::optional<std::string>& requested, const json& settings) {
  std::string choice = requested.value_or(settings.value("documentPageSize", "auto"));
  if (choice == "a4") return ex::PageSize::a4;
  if (choice == "letter") return ex::PageSize::letter;
  return settings.value("language", "en-US") == "en-US" ? ex::PageSize::letter : ex::PageSize::a4;
}

// Only a trimmed YYYY-MM value with a month from 01 to 12 is reformatted: 2021-03 becomes mars
// 2021 in fr-FR and 2021年3月 in ja-JP. Anything else, such as 2019 or 2021-13, is returned exactly
// as given, untrimmed.
std::string display_date(const std::string& date, std::string_view language) {
  const std::string d = trim(date);
  const bool year_month = d.size() == 7 && d[4] == '-' && std::isdigit(static_cast<unsigned char>(d[5])) &&
                          std::isdigit(static_cast<unsigned char>(d[6])) &&
                          std::all_of(d.begin(), d.begin() + 4, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (!year_month) return date;
  const int month = std::stoi(d.substr(5, 2));
  if (month < 1 || month > 12) return date;
  const std::string name(resume_texts(language).months[month - 1]);
  return language == "ja-JP" ? d.substr(0, 4) + "年" + name : name + " " + d.substr(0, 4);
}

ex::Document resume_document(const StoredResume& resume, std::string_view template_id, ex::PageSize page_size,
                             std::string_view language) {
  const ResumeTexts& texts = resume_texts(language);
  const json& c = resume.content;
  ex::Document doc;
  doc.page_size = page_size;
  doc.theme = ex::theme_named(template_id);
  const json& info = c["personalInfo"];
  const std::string person = text_of(info, "name");
  // The title joins the person's name and the résumé name with an en dash, or is the résumé name
  // alone when no person name is set.
  doc.metadata.title = person.empty() ? resume.name : person + " – " + resume.name;
  doc.metadata.author = person;
  doc.metadata.subject = std::string(texts.subject);
  std::string keywords;
  const auto technical = list_of(c["skills"], "technical");
  // At most the first ten technical skills go into the keywords metadata.
  for (std::size_t i = 0; i < technical.size() && i < 10; ++i) keywords += (i ? ", " : "") + technical[i];
  doc.metadata.keywords = keywords;
  doc.metadata.language = std::string(language);
  doc.metadata.created = resume.created_at;
  doc.metadata.modified = resume.updated_at;

  auto& blocks = doc.blocks;
  add_header(blocks, info, texts);

  if (const std::string summary = text_of(c, "summary"); !is_blank(summary)) {
    add_heading(blocks, texts.summary);
    blocks.push_back(ex::ParagraphBlock{{{summary}}});
  }
  if (!c["experience"].empty()) {
    add_heading(blocks, texts.experience);
    for (const auto& item : c["experience"]) {
      const std::string end = text_of(item, "endDate");
      std::string meta = display_date(text_of(item, "startDate"), language) + " – " +
                         (end.empty() ? std::string(texts.present) : display_date(end, language));
      if (auto location = text_of(item, "location"); !location.empty()) meta += "  ·  " + location;
      blocks.push_back(ex::EntryBlock{text_of(item, "title"), text_of(item, "company"), meta, ""});
      add_description(blocks, text_of(item, "description"));
      ex::BulletListBlock achievements;
      for (const auto& a : list_of(item, "achievements")) achievements.items.push_back({{a}});
      if (!achievements.items.empty()) blocks.push_back(std::move(achievements));
      std::string technologies;
      for (const auto& t : list_of(item, "technologies")) technologies += (technologies.empty() ? "" : ", ") + t;
      if (!technologies.empty()) blocks.push_back(ex::ParagraphBlock{{{technologies, false, true}}});
    }
  }
  if (!c["education"].empty()) {
    add_heading(blocks, texts.education);
    for (const auto& item : c["education"]) {
      std::string title = text_of(item, "degree");
      // The field is appended only when it is set and differs from the degree text.
      if (auto field = text_of(item, "field"); !field.empty() && field != title) title += ", " + field;
      std::string meta = display_date(text_of(item, "year"), language);
      if (auto gpa = text_of(item, "gpa"); !gpa.empty()) meta += "  ·  " + std::string(texts.gpa) + ": " + gpa;
      blocks.push_back(ex::EntryBlock{title, text_of(item, "school"), meta, ""});
    }
  }
  const json& skills = c["skills"];
  if (!skills["technical"].empty() || !skills["soft"].empty() || !skills["gaming"].empty()) {
    add_heading(blocks, texts.skills);
    // Each skill group gets its own tag list, and only when it is non-empty.
    for (const auto& [key, label] : {std::pair{"technical", texts.technical}, std::pair{"soft", texts.soft},
                                     std::pair{"gaming", texts.gaming_skills}})
      if (!skills[key].empty()) blocks.push_back(ex::TagListBlock{std::string(label), list_of(skills, key)});
  }
  if (!c["projects"].empty()) {
    add_heading(blocks, texts.projects);
    for (const auto& item : c["projects"]) {
      blocks.push_back(ex::EntryBlock{text_of(item, "title"), "", "", text_of(item, "link")});
      add_description(blocks, text_of(item, "description"));
      std::string technologies;
      for (const auto& t : list_of(item, "technologies")) technologies += (technologies.empty() ? "" : ", ") + t;
      if (!technologies.empty()) blocks.push_back(ex::ParagraphBlock{{{technologies, false, true}}});
    }
  }
  const json& gaming = c["gamingExperience"];
  if (!gaming.empty()) {
    add_heading(blocks, texts.gaming);
    // Each of these three gaming members becomes a labelled paragraph, and only when its value is
    // non-empty.
    for (const auto& [key, label] : {std::pair{"gameEngines", texts.target_roles},
                                     std::pair{"genres", texts.preferred_genres},
                                     std::pair{"platforms", texts.platforms}})
      if (auto value = text_of(gaming, key); !value.empty())
        blocks.push_back(ex::ParagraphBlock{{{std::string(label) + ": ", true}, {value}}});
    // shippedTitles is split by split_achievements and listed under the key achievements label.
    if (auto achievements = split_achievements(text_of(gaming, "shippedTitles")); !achievements.empty()) {
      blocks.push_back(ex::ParagraphBlock{{{std::string(texts.key_achievements) + ":", true}}});
      ex::BulletListBlock list;
      for (auto& a : achievements) list.items.push_back({{a}});
      blocks.push_back(std::move(list));
    }
  }
  return doc;
}

// Builds a file-name stem from the person's name and the résumé name. g_str_to_ascii
// transliterates to ASCII in the C locale. Runs of spaces, hyphens, underscores and dots become
// one hyphen placed only before the next letter or digit, and other characters are dropped. With
// no person name, Level Designer (Été) gives Level-Designer-Ete.
std::string export_file_slug(const StoredResume& resume) {
  constexpr std::size_t kMaxSlug = 80;
  const std::string source = trim(resume.content["personalInfo"].value("name", "") + " " + resume.name);
  // g_str_to_ascii returns a new string owned here; it is released with g_free below.
  gchar* folded = g_str_to_ascii(source.c_str(), "C");
  std::string slug;
  bool hyphen = false;
  // Stops once the slug holds 80 characters.
  for (const char* p = folded; *p != '\0' && slug.size() < kMaxSlug; ++p) {
    const char c = *p;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (hyphen && !slug.empty()) slug += '-';
      hyphen = false;
      slug += c;
    } else if (c == ' ' || c == '-' || c == '_' || c == '.') {
      hyphen = true;
    }
  }
  g_free(folded);
  if (slug.size() > kMaxSlug) slug.resize(kMaxSlug);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A name with no letters or digits falls back to resume- plus the résumé id.
  return slug.empty() ? "resume-" + resume.id : slug;
}

}  // namespace tully::domain

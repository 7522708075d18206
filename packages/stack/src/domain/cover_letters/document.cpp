/*
 * Builds a cover letter's exportable document: a contact header, the date, the company, an
 * application line and the letter's paragraphs. Fixed texts and month names cover Spanish, French
 * and Japanese, and any other language gets English. Contact details come from the personalInfo
 * stored with the letter, and from the profile only when that snapshot is empty. The letter's
 * template picks the theme through paired_resume_template, and letter_file_slug names the exported
 * file.
 */
#include "domain/cover_letters/document.hpp"

#include <array>
#include <cctype>

#include "domain/cover_letters/text.hpp"
#include "domain/resumes/record.hpp"
#include "export/file_name.hpp"
#include "export/themes.hpp"

namespace tully::domain {

using nlohmann::json;
using nlohmann::ordered_json;
namespace ex = tully::exporter;

namespace {

// The position goes between application_before and application_after, so a language can put it
// after its own words, as Japanese does.
struct LetterTexts {
  std::string_view application_before, application_after;  // around the position
  std::string_view your_name, subject;
  std::string_view linkedin, github, website;
};

const LetterTexts kEnglish = {"Application for ", "", "Your Name", "Cover Letter", "LinkedIn", "GitHub", "Website"};
const LetterTexts kSpanish = {"Solicitud para el puesto de ", "", "Tu nombre", "Carta de presentación", "LinkedIn",
                              "GitHub", "Sitio web"};
const LetterTexts kFrench = {"Candidature au poste de ", "", "Votre nom", "Lettre de motivation", "LinkedIn", "GitHub",
                             "Site web"};
const LetterTexts kJapanese = {"", "への応募", "氏名", "カバーレター", "LinkedIn", "GitHub", "ウェブサイト"};

// Only these exact tags choose a language; any other, including a bare "es", gets English.
const LetterTexts& texts_for(std::string_view language) {
  if (language == "es-ES") return kSpanish;
  if (language == "fr-FR") return kFrench;
  if (language == "ja-JP") return kJapanese;
  return kEnglish;
}

// Indexed by month - 1; Japanese dates use numbers and need no names.
constexpr std::array<std::string_view, 12> kEnglishMonths = {"January", "February", "March",     "April",
                                                             "May",     "June",     "July",      "August",
                                                             "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kSpanishMonths = {"enero", "febrero", "marzo",      "abril",
                                                             "mayo",  "junio",   "julio",      "agosto",
                                                             "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<std::string_view, 12> kFrenchMonths = {"janvier", "février", "mars",      "avril",
                                                            "mai",     "juin",    "juillet",   "août",
                                                            "septembre", "octobre", "novembre", "décembre"};

// A member of the letter's personalInfo (under `key` or `alternative`), else of the profile (which spells LinkedIn
// `linkedin`).
std::string contact_value(const ordered_json& personal, const json& profile, const char* key,
                          const char* alternative = nullptr) {
  // personalInfo is checked under both names first, and a blank value counts as absent.
  for (const char* name : {key, alternative}) {
    if (name == nullptr) continue;
    auto it = personal.find(name);
    if (it != personal.end() && it->is_string() && !is_blank(it->get_ref<const std::string&>()))
      return trim(it->get_ref<const std::string&>());
  }
  // When personalInfo has any member, a contact missing from it stays empty and is not taken from
  // the profile.
  if (!personal.empty()) return "";  // the snapshot taken with the letter wins over today's profile
  for (const char* name : {key, alternative})
    if (name != nullptr)
      if (auto value = text_member(profile, name)) return trim(*value);
  return "";
}

ex::HeaderBlock header_of(const StoredLetter& letter, const json& profile, const LetterTexts& texts) {
  const ordered_json& info = letter.personal_info;
  ex::HeaderBlock header;
  header.name = contact_value(info, profile, "name");
  // With no name, the header shows the language's placeholder, and letter_document compares
  // against it to leave the author empty.
  if (header.name.empty()) header.name = std::string(texts.your_name);
  if (auto email = contact_value(info, profile, "email"); !email.empty()) {
    ex::Run run{email};
    run.link = ex::safe_link("mailto:" + email);
    header.contact.push_back(std::move(run));
  }
  if (auto phone = contact_value(info, profile, "phone"); !phone.empty()) {
    std::string digits;
    // Only digits and '+' go into the tel: link, so "+1 (555) 010" links to tel:+1555010 while the
    // run shows the number as typed; a phone with no digits is shown without a link.
    for (char c : phone)
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '+') digits += c;
    ex::Run run{phone};
    if (!digits.empty()) run.link = ex::safe_link("tel:" + digits);
    header.contact.push_back(std::move(run));
  }
  if (auto location = contact_value(info, profile, "location"); !location.empty()) header.contact.push_back({location});
  struct LinkKind {
    std::string_view label;
    const char* key;
    const char* alternative;
  };
  const LinkKind kinds[] = {{texts.linkedin, "linkedin", "linkedIn"},
                            {texts.github, "github", nullptr},
                            {texts.website, "website", "portfolio"}};
  for (const auto& [label, key, alternative] : kinds) {
    const std::string address = contact_value(info, profile, key, alternative);
    if (address.empty()) continue;
    // An address that is not a safe link is shown as text, never as a link.
    const std::string url = ex::safe_link(address);
    // A safe link shows the language's label and links to the address. Otherwise safe_link answers
    // empty and the address itself is shown.
    header.links.push_back({url.empty() ? address : std::string(label), url});
  }
  return header;
}

ex::ParagraphBlock plain(std::string text, bool bold = false) {
  ex::Run run{std::move(text)};
  run.bold = bold;
  return ex::ParagraphBlock{{std::move(run)}};
}

}  // namespace

std::string_view paired_resume_template(std::string_view letter_template) {
  // The professional letter template uses the classic résumé theme; every other id is passed
  // through unchanged.
  if (letter_template == "professional") return "classic";
  return letter_template;
}

std::string letter_date(LocalDate date, std::string_view language) {
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month()), day = static_cast<unsigned>(date.day());
  const std::string y = std::to_string(year), d = std::to_string(day);
  // Spanish gives "D de mes de YYYY", French writes day one as "1er", Japanese writes
  // year年month月day日, and English gives "Month D, YYYY".
  if (language == "es-ES") return d + " de " + std::string(kSpanishMonths[month - 1]) + " de " + y;
  if (language == "fr-FR") return (day == 1 ? "1er" : d) + " " + std::string(kFrenchMonths[month - 1]) + " " + y;
  if (language == "ja-JP") return y + "年" + std::to_string(month) + "月" + d + "日";
  return std::string(kEnglishMonths[month - 1]) + " " + d + ", " + y;
}

ex::Document letter_document(const StoredLetter& letter, std::string_view template_id, ex::PageSize page_size,
                             std::string_view language, const json& profile, LocalDate date) {
  const LetterTexts& texts = texts_for(language);
  ex::Document doc;
  doc.page_size = page_size;
  doc.theme = ex::theme_named(paired_resume_template(template_id));
  ex::HeaderBlock header = header_of(letter, profile, texts);
  // named is false when the header fell back to the placeholder, and then the document gets no
  // author.
  const bool named = header.name != texts.your_name;
  // Joins the localized subject, the position and the company, for example "Cover Letter –
  // Designer, Example Studio".
  doc.metadata.title = std::string(texts.subject) + " – " + letter.position + ", " + letter.company;
  doc.metadata.author = named ? header.name : "";
  doc.metadata.subject = std::string(texts.subject);
  doc.metadata.language = std::string(language);
  doc.metadata.created = letter.created_at;
  doc.metadata.modified = letter.updated_at;

  // Blocks run header, spacer, date, spacer, company in bold, application line, spacer, then one
  // paragraph per letter paragraph.
  auto& blocks = doc.blocks;
  blocks.push_back(std::move(header));
  blocks.push_back(ex::SpacerBlock{10});
  blocks.push_back(plain(letter_date(date, language)));
  blocks.push_back(ex::SpacerBlock{10});
  blocks.push_back(plain(letter.company, true));
  blocks.push_back(plain(std::string(texts.application_before) + letter.position + std::string(texts.application_after)));
  blocks.push_back(ex::SpacerBlock{12});
  // Display only: line breaks as LF and no control characters (the stored text stays as typed).
  for (const auto& paragraph : letter_paragraphs(letter_text(letter.content)))
    blocks.push_back(plain(strip_control_characters(paragraph)));
  return doc;
}

std::string letter_file_slug(const StoredLetter& letter) {
  const std::string slug = ex::ascii_slug("cover letter " + letter.company + " " + letter.position);
  // When the company and position add nothing to the slug, it is just "cover-letter", and the
  // letter's id is appended so that such files do not share a name.
  return slug == "cover-letter" ? "cover-letter-" + letter.id : slug;
}

}  // namespace tully::domain

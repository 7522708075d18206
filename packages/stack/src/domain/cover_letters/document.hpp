// A cover letter as an export document: the sender's header (the letter's personalInfo, else the profile), the date
// in the settings language, the recipient (company, "Application for …"), then the letter's paragraphs in section →
// text order with single line breaks kept. Each letter template wears the type and colours of the résumé template
// it pairs with, so a letter and a résumé sent together match.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/cover_letters/store.hpp"
#include "domain/gamification/clock.hpp"
#include "export/document.hpp"

namespace tully::domain {

// professional ↔ classic; creative, gaming, executive and technical ↔ the résumé templates of the same names.
std::string_view paired_resume_template(std::string_view letter_template);

// "March 2, 2026", "2 de marzo de 2026", "2 mars 2026", "2026年3月2日"; other languages read as en-US.
std::string letter_date(LocalDate date, std::string_view language);

// The letter in `template_id` on `page_size`; `profile` fills the header when the letter holds no personalInfo.
exporter::Document letter_document(const StoredLetter& letter, std::string_view template_id,
                                   exporter::PageSize page_size, std::string_view language,
                                   const nlohmann::json& profile, LocalDate date);

// "cover-letter-<company>-<position>" as an ASCII slug of at most 80 characters; "cover-letter-<id>" when the
// company and position leave nothing usable.
std::string letter_file_slug(const StoredLetter& letter);

}  // namespace tully::domain

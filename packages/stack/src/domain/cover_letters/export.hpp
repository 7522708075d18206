// A cover letter written as a PDF or DOCX file into memory (nothing is written to disk). Runs on the render pool.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "domain/cover_letters/store.hpp"
#include "domain/gamification/clock.hpp"

namespace tully::domain {

struct LetterFile {
  std::string bytes;
  std::string content_type;
  std::string file_name;  // an ASCII slug with its extension
};

// body: {format?, template?}: format pdf (default) or docx; template one of the five (default: the letter's own).
// The paper follows the settings' documentPageSize (auto: Letter for en-US, else A4) and the date the settings
// language. Refuses (invalid, 422) an unknown value, listing the allowed ones; a writer failure is a 500
// export_failed naming the cause.
LetterFile export_cover_letter(const StoredLetter& letter, const nlohmann::json& body, const nlohmann::json& settings,
                               const nlohmann::json& profile, TimePoint now = Clock::now());

}  // namespace tully::domain

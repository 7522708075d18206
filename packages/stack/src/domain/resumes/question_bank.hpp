// The guided builder's built-in questions, for when no AI provider is usable or its questions cannot be used: common
// questions plus one per role family (programming, design, art, production, QA, audio), in the four languages, with
// the target role, studio and level filled in. Each question names the résumé field its answer goes to (its slot),
// so answers are assembled without a model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tully::domain {

// Where a bank answer goes.
enum class AnswerSlot {
  role_title,        // experience[0].title
  role_company,      // experience[0].company
  role_dates,        // experience[0].startDate / endDate ("03/2021 – 06/2024", "2021 – present")
  role_description,  // experience[0].description, as written
  project,           // projects[0]: the first line is the title, the rest the description
  tools,             // skills.technical, split at commas, semicolons and line breaks
  degree,            // education[0].degree
  school,            // education[0].school
  graduation,        // education[0].year
  achievements,      // gamingExperience.shippedTitles (Key Achievements), as written
  goals,             // summary, as written
};

std::string_view slot_name(AnswerSlot slot);
bool slot_from_name(std::string_view name, AnswerSlot& slot);

struct BankQuestion {
  AnswerSlot slot;
  std::string question;
  std::string category;  // a readable label in the language
};

struct BuilderTarget {
  std::string role, studio, level;  // level: "", "Entry", "Mid", "Senior" or "Lead"
};

// The bank's questions for a target, in the language (en-US, es-ES, fr-FR, ja-JP; others read as en-US).
std::vector<BankQuestion> bank_questions(const BuilderTarget& target, std::string_view language);

// The placeholder a missing date becomes ("Add date"), in the language.
std::string_view missing_date_text(std::string_view language);

}  // namespace tully::domain

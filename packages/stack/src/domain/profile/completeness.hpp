// Profile completeness: the share of ten profile items the user has filled in, as a fraction from 0 to 1.
//
// Each item counts one tenth:
//   1. name                         2. current role          3. e-mail               4. location
//   5. summary                      6. skills (at least one technical or soft skill)
//   7. years of experience (a number, 0 included)
//   8. gaming experience (any of: years in gaming, experience level, a specialisation, an engine, a platform, a genre,
//      a shipped title)
//   9. career goals (any of: a desired role, a company size, a preferred location, a remote preference, a salary
//      range, being willing to relocate)
//  10. an online presence (website, LinkedIn or GitHub)
// A text counts when it holds a non-blank character. Six items (0.6) is what the dashboard treats as a complete
// profile, so a name and a role alone (0.2) still point the user back to setup.
#pragma once

#include <nlohmann/json.hpp>

namespace tully::domain {

inline constexpr int kCompletenessItems = 10;

// Reads the stored profile record; anything that is not a record counts as empty.
double profile_completeness(const nlohmann::json& profile);

}  // namespace tully::domain

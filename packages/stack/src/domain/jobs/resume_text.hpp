// How job matching reads a résumé: the résumé library registers a reader that answers a stored résumé's text (or
// nothing for an unknown id). Without one, every résumé id is unknown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace tully::domain {

using ResumeTextReader = std::function<std::optional<std::string>(store::Database& db, std::string_view resume_id)>;

void set_resume_text_reader(ResumeTextReader reader);
std::optional<std::string> read_resume_text(store::Database& db, std::string_view resume_id);

}  // namespace tully::domain

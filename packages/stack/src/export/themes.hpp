// The document themes, by name, so a cover letter can match its résumé's design. Each has its own type and colours;
// every family comes from a Debian font package the setup installs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/document.hpp"

namespace tully::exporter {

const std::vector<std::string>& theme_names();
// The theme of that name; an unknown name gives "modern".
Theme theme_named(std::string_view name);

}  // namespace tully::exporter

// The XP level table: the bands the client draws its progress bars from. The level the stack reports is always the
// lookup of this table, so the number and the bar can never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tully::domain {

struct XpLevel {
  int level;
  std::string_view title;
  std::int64_t min_xp;
  std::string_view feature;
};

std::span<const XpLevel> xp_levels();

// The last row whose minimum is at most the XP; the first row for anything below 0.
const XpLevel& level_for_xp(std::int64_t xp);

// The next row's minimum XP, or nothing at the top level.
std::optional<std::int64_t> xp_for_next_level(std::int64_t xp);

}  // namespace tully::domain

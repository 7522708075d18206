/*
 * Holds a fixed ten-row level table sorted by rising minimum XP, and answers lookups by scanning
 * it. The level found for an amount of XP also gives the index of the next row, which is where the
 * next threshold comes from.
 */
#include "domain/gamification/xp_levels.hpp"

#include <array>

namespace tully::domain {

namespace {

constexpr std::array<XpLevel, 10> kLevels{{
    {1, "Novice Adventurer", 0, "Basic profile"},
    {2, "Apprentice", 100, "Resume builder"},
    {3, "Journeyman", 250, "AI chat"},
    {4, "Skilled Crafter", 500, "Job matching"},
    {5, "Expert", 850, "Interview prep"},
    {6, "Master", 1300, "Portfolio builder"},
    {7, "Grandmaster", 1900, "Skill mapping"},
    {8, "Legend", 2700, "Career pathways"},
    {9, "Mythic", 3800, "Advanced analytics"},
    {10, "Transcendent", 5200, "Everything unlocked"},
}};

}  // namespace

std::span<const XpLevel> xp_levels() { return kLevels; }

const XpLevel& level_for_xp(std::int64_t xp) {
  const XpLevel* found = &kLevels.front();
  // Because the rows rise, the scan ends on the highest band reached. For example, 300 XP gives
  // level 3, and negative XP stays on row 1.
  for (const auto& row : kLevels)
    if (row.min_xp <= xp) found = &row;
  return *found;
}

std::optional<std::int64_t> xp_for_next_level(std::int64_t xp) {
  const int index = level_for_xp(xp).level;  // levels are numbered from 1, so this is the next row's index
  // At level 10 the index equals the table size, so there is no next row. At 300 XP (level 3) the
  // result is kLevels[3].min_xp, which is 500.
  if (index >= static_cast<int>(kLevels.size())) return std::nullopt;
  return kLevels[index].min_xp;
}

}  // namespace tully::domain

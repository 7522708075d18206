/*
 * Holds the fixed list of achievements and the lookups over it. Each entry pairs its id, texts,
 * emoji, group, rarity, a number and a flag with a predicate over one ProgressFacts snapshot.
 * newly_earned walks the list in order, skips ids already unlocked and tests the rest, so one call
 * can report several at once, in list order.
 */
#include "domain/gamification/achievements.hpp"

#include <array>

#include "domain/gamification/xp_levels.hpp"

namespace tully::domain {

namespace {

// The level is recomputed from total XP through level_for_xp each time a level predicate runs.
int level_of(const ProgressFacts& f) { return level_for_xp(f.xp).level; }

// The size 24 is written out: an extra entry fails to compile, and a missing one would leave a
// value-initialized entry at the end. The flag is true only for full_house, night_owl and
// dragon_slayer. Streak entries test longest_streak, so a broken current streak does not undo
// them. night_owl needs action_local_hour set and below 5, so hours 0 through 4 count and a
// missing hour never does. Level entries compare against 3, 5 and 10.
const std::array<Achievement, 24> kAchievements{{
    // progress: how far the character has come
    {"first_quest", "First Quest", "Record your first career action.", "🗡️", "progress", "common", 10, false,
     [](const ProgressFacts& f) { return f.counter("actionsLogged") >= 1; }},
    {"rising_star", "Rising Star", "Reach level 3.", "⭐", "progress", "common", 25, false,
     [](const ProgressFacts& f) { return level_of(f) >= 3; }},
    {"expert_class", "Expert Class", "Reach level 5.", "🌟", "progress", "rare", 50, false,
     [](const ProgressFacts& f) { return level_of(f) >= 5; }},
    {"thousand_point_run", "Thousand-Point Run", "Earn 1,000 XP in total.", "💎", "progress", "rare", 50, false,
     [](const ProgressFacts& f) { return f.xp >= 1000; }},
    {"transcendent", "Transcendent", "Reach the top level.", "👑", "progress", "legendary", 250, false,
     [](const ProgressFacts& f) { return level_of(f) >= 10; }},
    // milestone: counted steps of the hunt
    {"bookmarked", "Bookmarked", "Save your first job.", "📌", "milestone", "common", 10, false,
     [](const ProgressFacts& f) { return f.counter("jobsSaved") >= 1; }},
    {"cartographer", "Cartographer", "Save 25 jobs.", "🗺️", "milestone", "rare", 40, false,
     [](const ProgressFacts& f) { return f.counter("jobsSaved") >= 25; }},
    {"press_start", "Press Start", "Record your first job application.", "🚀", "milestone", "common", 20, false,
     [](const ProgressFacts& f) { return f.counter("jobApplications") >= 1; }},
    {"raid_leader", "Raid Leader", "Record 25 job applications.", "🏆", "milestone", "epic", 150, false,
     [](const ProgressFacts& f) { return f.counter("jobApplications") >= 25; }},
    {"character_sheet", "Character Sheet", "Generate your first resume.", "📜", "milestone", "common", 15, false,
     [](const ProgressFacts& f) { return f.counter("resumesGenerated") >= 1; }},
    {"gallery_opening", "Gallery Opening", "Add three portfolio projects.", "🖼️", "milestone", "rare", 40, false,
     [](const ProgressFacts& f) { return f.counter("portfolioItems") >= 3; }},
    {"autopilot_engaged", "Autopilot Engaged", "Complete your first automation run.", "🤖", "milestone", "common", 20,
     false, [](const ProgressFacts& f) { return f.counter("automationCompleted") >= 1; }},
    // skill: learning and practice
    {"skill_tree_unlocked", "Skill Tree Unlocked", "Map your first skill.", "🧩", "skill", "common", 10, false,
     [](const ProgressFacts& f) { return f.counter("skillsMapped") >= 1; }},
    {"talent_tree", "Talent Tree", "Map 15 skills.", "🌳", "skill", "rare", 50, false,
     [](const ProgressFacts& f) { return f.counter("skillsMapped") >= 15; }},
    {"mic_check", "Mic Check", "Complete your first interview practice session.", "🎙️", "skill", "common", 20, false,
     [](const ProgressFacts& f) { return f.counter("interviewsCompleted") >= 1; }},
    {"boss_rush", "Boss Rush", "Complete 10 interview practice sessions.", "🛡️", "skill", "epic", 120, false,
     [](const ProgressFacts& f) { return f.counter("interviewsCompleted") >= 10; }},
    // social: reaching out to studios
    {"opening_line", "Opening Line", "Generate your first cover letter.", "✉️", "social", "common", 15, false,
     [](const ProgressFacts& f) { return f.counter("coverLettersGenerated") >= 1; }},
    {"guild_correspondent", "Guild Correspondent", "Generate 10 cover letters.", "📨", "social", "rare", 50, false,
     [](const ProgressFacts& f) { return f.counter("coverLettersGenerated") >= 10; }},
    // special: habits, some of them secret until earned
    {"on_fire", "On Fire", "Be active three days in a row.", "🔥", "special", "common", 20, false,
     [](const ProgressFacts& f) { return f.longest_streak >= 3; }},
    {"week_long_campaign", "Week-Long Campaign", "Be active seven days in a row.", "⚔️", "special", "rare", 60, false,
     [](const ProgressFacts& f) { return f.longest_streak >= 7; }},
    {"daily_quester", "Daily Quester", "Complete your first daily challenge.", "🎲", "special", "common", 15, false,
     [](const ProgressFacts& f) { return f.challenges_completed >= 1; }},
    {"full_house", "Full House", "Complete all three daily challenges in one day.", "🃏", "special", "epic", 100, true,
     [](const ProgressFacts& f) { return f.challenges_completed_today >= 3; }},
    {"night_owl", "Night Owl", "Make progress between midnight and 5 a.m.", "🦉", "special", "rare", 30, true,
     [](const ProgressFacts& f) { return f.action_local_hour && *f.action_local_hour < 5; }},
    {"dragon_slayer", "Dragon Slayer", "Be active thirty days in a row.", "🐉", "special", "legendary", 300, true,
     [](const ProgressFacts& f) { return f.longest_streak >= 30; }},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole program.
std::span<const Achievement> achievements() { return kAchievements; }

// A linear scan over the list; an unknown id gives nullptr, and any pointer returned points into
// static storage.
const Achievement* find_achievement(std::string_view id) {
  for (const auto& a : kAchievements)
    if (a.id == id) return &a;
  return nullptr;
}

std::vector<const Achievement*> newly_earned(const ProgressFacts& facts,
                                             const std::set<std::string, std::less<>>& unlocked) {
  std::vector<const Achievement*> earned;
  for (const auto& a : kAchievements)
    if (!unlocked.contains(a.id) && a.earned(facts)) earned.push_back(&a);
  return earned;
}

}  // namespace tully::domain

/*
 * Checks that saving cover letters adds log entries without changing XP or the generated-letters
 * counter. Creates two letters, saves them at instants on both sides of a UTC midnight, then
 * compares the log tail, the XP and the counter against what the creations left.
 */
#include "domain/cover_letters/store.hpp"

#include <gtest/gtest.h>

#include "domain/gamification/progress_store.hpp"
#include "domain/gamification/test_support.hpp"

namespace tully::domain {
namespace {

using nlohmann::ordered_json;
using testing::at;

// Joins each log entry's action and local day into one "action@day" string, so both the order and
// the day can be checked as one list.
std::vector<std::string> logged(store::Database& db) {
  std::vector<std::string> out;
  for (const auto& entry : all_log_entries(db)) out.push_back(entry.action + "@" + entry.local_day);
  return out;
}

TEST(CoverLetterStore, SavesLogOneUpdatePerLetterAndLocalDayWithoutXp) {
  // Pinning the zone to UTC makes 23:59 and 00:01 UTC fall on different local days.
  testing::ScopedTimeZone zone{"UTC0"};
  testing::TempDatabase temp;
  store::Database& db = temp.db();
  const auto first = create_cover_letter(db, {{"company", "Northwind"}, {"position", "Gameplay Programmer"}});
  const auto second = create_cover_letter(db, {{"company", "Blue Harbor"}, {"position", "Tools Engineer"}});
  const std::int64_t xp = load_progress(db).xp;
  const ordered_json save = {{"content", {{"body", "Text"}}}};
  update_cover_letter(db, first.id, save, at("2026-03-02T09:00:00.000Z"));
  // Second save of the same letter on the same local day, which must not add another entry.
  update_cover_letter(db, first.id, save, at("2026-03-02T23:59:00.000Z"));
  update_cover_letter(db, second.id, save, at("2026-03-02T10:00:00.000Z"));
  update_cover_letter(db, first.id, save, at("2026-03-03T00:01:00.000Z"));
  EXPECT_EQ(load_progress(db).xp, xp);
  const auto entries = logged(db);
  // Two entries are logged before any save; the slice below skips them and expects three saves:
  // first letter on the 2nd, second letter on the 2nd, first letter on the 3rd.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 2, entries.end()),
            (std::vector<std::string>{"cover_letter_updated@2026-03-02", "cover_letter_updated@2026-03-02",
                                      "cover_letter_updated@2026-03-03"}));
  EXPECT_EQ(load_counters(db).at("coverLettersGenerated"), 2) << "saves count nothing";
}

}  // namespace
}  // namespace tully::domain

/*
 * Checks exporting and importing gamification state between two separate databases. A round trip
 * through JSON text must reproduce every read-back. A malformed document must be refused with
 * Refusal and leave the target untouched. Validation must report exactly one error per fault, with
 * a path under the given root name.
 */
#include "domain/gamification/transfer.hpp"

#include <gtest/gtest.h>

#include "domain/gamification/engine.hpp"
#include "domain/gamification/test_support.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;
using testing::at;

class GamificationTransferTest : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{"UTC0"};
  testing::TempDatabase source_, target_;
};

TEST_F(GamificationTransferTest, ExportThenImportRestoresEveryRecord) {
  store::Database& db = source_.db();
  const TimePoint now = at("2026-03-02T12:00:00.000Z");
  record_action(db, ActionKind::job_saved, at("2026-03-01T10:00:00.000Z"));
  award_xp(db, "pipeline_job_search", 15, at("2026-03-02T10:00:00.000Z"));
  // Claiming today's warm-up puts a claim record into the exported state as well.
  claim_challenge(db, daily_challenge_list(db, now)["challenges"][0]["id"].get<std::string>(), now);

  const json document = export_gamification_state(db);
  // Through text, as the workspace file carries it.
  import_gamification_state(target_.db(), json::parse(document.dump()));

  // After import, the target's read-backs must match the source's in every view.
  EXPECT_EQ(export_gamification_state(target_.db()), document);
  EXPECT_EQ(progress_record(target_.db(), now), progress_record(db, now));
  EXPECT_EQ(achievement_list(target_.db()), achievement_list(db));
  EXPECT_EQ(daily_challenge_list(target_.db(), now), daily_challenge_list(db, now));
}

TEST_F(GamificationTransferTest, BadDocumentIsRefusedAndChangesNothing) {
  store::Database& db = target_.db();
  record_action(db, ActionKind::job_saved, at("2026-03-01T10:00:00.000Z"));
  const json before = export_gamification_state(db);

  // Copies the valid export and replaces the single value at the pointer, so each case carries one
  // fault.
  const auto with = [&](const json::json_pointer& pointer, json value) {
    json doc = before;
    doc[pointer] = std::move(value);
    return doc;
  };
  json duplicate = before;
  // Repeats the first achievement record as a duplicate entry.
  duplicate["achievements"].push_back(duplicate["achievements"][0]);
  const std::pair<const char*, json> cases[] = {
      {"not an object", json::array()},
      {"wrong version", with("/version"_json_pointer, 2)},
      {"negative xp", with("/progress/xp"_json_pointer, -1)},
      {"fractional counter", with("/counters/jobsSaved"_json_pointer, 1.5)},
      {"bad timestamp", with("/actions/0/timestamp"_json_pointer, "yesterday")},
      {"bad day", with("/actions/0/localDay"_json_pointer, "2026-02-30")},
      {"actions not a list", with("/actions"_json_pointer, json::object())},
      {"duplicate achievement", duplicate},
  };
  for (const auto& [name, document] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(import_gamification_state(db, document), Refusal);
    // A refused import must leave the earlier state exactly as it was.
    EXPECT_EQ(export_gamification_state(db), before);
    EXPECT_EQ(validate_gamification_state(document, "gamification").size(), 1u);
  }

  const auto errors = validate_gamification_state(with("/actions/0/timestamp"_json_pointer, 7), "gamification");
  ASSERT_EQ(errors.size(), 1u);
  // The error path starts with the given root name and gives the array index in brackets.
  EXPECT_EQ(errors[0].field, "gamification.actions[0].timestamp");
  EXPECT_TRUE(validate_gamification_state(before, "gamification").empty());
}

}  // namespace
}  // namespace tully::domain

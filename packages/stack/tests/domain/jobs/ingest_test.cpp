/*
 * Tests ingest_postings end to end on a temporary database. The tests cover normalising and
 * classifying a raw posting, skipping and capping, stable ids and deduplication across boards,
 * closing only on complete batches, and reclassification after a taxonomy change. Results are read
 * back through list_open_jobs, read_job and index_search, so each test also checks the catalogue
 * and the search index that ingestion keeps in step.
 */
#include "domain/jobs/ingest.hpp"

#include <gtest/gtest.h>

#include "domain/gamification/test_support.hpp"
#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/reclassify.hpp"
#include "domain/settings/settings.hpp"
#include "domain/workspace/workspace_state.hpp"
#include "store/documents.hpp"
#include "domain/jobs/tracking.hpp"
#include "domain/search/search_index.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

// The defaults give a valid posting: remote, a readable date and a short HTML body. Callers
// override only what a test is about.
RawPosting posting(const std::string& id, const std::string& title, const std::string& body = "<p>Build games.</p>") {
  RawPosting p;
  p.external_id = id;
  p.title = title;
  p.location = "Remote";
  p.description_html = body;
  p.posted_at = "2026-03-01T10:00:00Z";
  return p;
}

// Every batch names the same company; complete defaults to true, which is what lets a batch close
// jobs missing from it.
PostingBatch batch(const std::string& source, const std::string& key, std::vector<RawPosting> postings,
                   bool complete = true) {
  return {source, key, "Riot Games", complete, std::move(postings)};
}

class Ingest : public ::testing::Test {
 protected:
  testing::TempDatabase temp;
  store::Database& db = temp.db();

  std::vector<std::string> open_titles() {
    std::vector<std::string> titles;
    for (const auto& job : list_open_jobs(db, kMaxJobListLimit)) titles.push_back(job["title"]);
    return titles;
  }
  std::string id_of(const std::string& title) {
    for (const auto& job : list_open_jobs(db, kMaxJobListLimit))
      if (job["title"] == title) return job["id"];
    // Empty string when no open job has that title.
    return "";
  }
  std::size_t search_hits(const std::string& query) { return index_search(db, query).size(); }
};

TEST_F(Ingest, NormalisesClassifiesAndIndexesAPosting) {
  // One posting exercising every cleanup rule: a padded id, runs of spaces in the title, a blank
  // company and location, a non-http url, an unparsable date, and an HTML body with a heading and
  // a list.
  RawPosting p = posting(" 42 ", "  Senior   Gameplay Programmer ",
                         "<p>Ship our MOBA on PC.</p><h3>Requirements</h3><ul><li>C++</li><li>Unreal Engine</li></ul>");
  p.company = "";
  p.location = " ";
  p.url = "javascript:alert(1)";
  p.apply_url = "https://jobs.example.test/42/apply";
  p.posted_at = "not a date";
  p.salary = SalaryRange{90000, 120000, "USD", "yearly"};
  const auto result = ingest_postings(db, batch("greenhouse", "riot", {p}));
  EXPECT_EQ(result.added, 1);

  const json job = list_open_jobs(db, 10).at(0);
  EXPECT_EQ(job["title"], "Senior Gameplay Programmer");
  EXPECT_EQ(job["company"], "Riot Games");            // the board's company for a posting that names none
  EXPECT_EQ(job["location"], "Unknown location");     // the settings' label for a blank one
  EXPECT_FALSE(job.contains("url"));                  // not http(s): dropped
  EXPECT_EQ(job["applicationUrl"], "https://jobs.example.test/42/apply");
  // Block elements become paragraphs separated by a blank line, and list items become lines
  // prefixed with a bullet.
  EXPECT_EQ(job["description"], "Ship our MOBA on PC.\n\nRequirements\n\n\u2022 C++\n\u2022 Unreal Engine");
  // List items are also collected as requirements.
  EXPECT_EQ(job["requirements"], json::array({"C++", "Unreal Engine"}));
  EXPECT_EQ(job["studioType"], "AAA");
  EXPECT_EQ(job["experienceLevel"], "senior");
  EXPECT_EQ(job["gameGenres"], json::array({"MOBA"}));
  EXPECT_EQ(job["salary"], json({{"min", 90000}, {"max", 120000}, {"currency", "USD"}, {"frequency", "yearly"}}));
  EXPECT_EQ(job["postedDate"].get<std::string>().size(), 24u);  // an unreadable date falls back to first seen
  // The content hash is a 64-character string.
  EXPECT_EQ(job["contentHash"].get<std::string>().size(), 64u);
  // Words of both the title and the company are searchable.
  EXPECT_EQ(search_hits("gameplay"), 1u);
  EXPECT_EQ(search_hits("riot"), 1u);
}

TEST_F(Ingest, SkipsPostingsWithoutIdOrTitleAndCapsTexts) {
  // Title, company and description exceed their limits and must come back cut to exactly
  // kTitleLimit, kNameLimit and kDescriptionLimit.
  RawPosting long_one = posting("3", std::string(400, 'T'), "<p>" + std::string(150'000, 'x') + "</p>");
  long_one.company = std::string(250, 'C');
  // An empty id and a whitespace-only title each count as skipped.
  const auto result = ingest_postings(db, batch("lever", "acme", {posting("", "No id"), posting("2", "  "), long_one}));
  EXPECT_EQ(result.skipped, 2);
  EXPECT_EQ(result.added, 1);
  const json job = list_open_jobs(db, 10).at(0);
  EXPECT_EQ(job["title"].get<std::string>().size(), kTitleLimit);
  EXPECT_EQ(job["company"].get<std::string>().size(), kNameLimit);
  EXPECT_EQ(job["description"].get<std::string>().size(), kDescriptionLimit);
}

TEST_F(Ingest, KeepsIdsAcrossRefreshesAndDedupesAcrossBoards) {
  ingest_postings(db, batch("greenhouse", "riot", {posting("1", "Animator"), posting("2", "Producer")}));
  const std::string animator = id_of("Animator");

  // The same posting on a Lever board is another listing of the same job.
  auto again = ingest_postings(db, batch("lever", "riot", {posting("a-1", "Animator")}));
  // The same company, title and text under another board and external id count as unchanged and
  // add no second open job.
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.unchanged, 1);
  EXPECT_EQ(open_titles().size(), 2u);

  // Unchanged vs updated: the id stays, the text follows the board.
  auto next = ingest_postings(
      db, batch("greenhouse", "riot", {posting("1", "Animator"), posting("2", "Producer", "<p>New text</p>")}));
  // Only the posting whose text changed counts as updated; both keep their ids.
  EXPECT_EQ(next.unchanged, 1);
  EXPECT_EQ(next.updated, 1);
  EXPECT_EQ(id_of("Animator"), animator);
  EXPECT_EQ(read_job(db, id_of("Producer")).value()["description"], "New text");

  // Greenhouse no longer lists the animator, Lever still does: it stays open.
  ingest_postings(db, batch("greenhouse", "riot", {posting("2", "Producer", "<p>New text</p>")}));
  EXPECT_EQ(id_of("Animator"), animator);
}

TEST_F(Ingest, OnlyACompleteBatchClosesAndKeptJobsStay) {
  ingest_postings(db, batch("greenhouse", "riot",
                            {posting("1", "Animator"), posting("2", "Producer"), posting("3", "Level Designer")}));
  const std::string saved = id_of("Animator"), applied = id_of("Producer"), plain = id_of("Level Designer");
  save_job(db, saved);
  apply_to_job(db, applied, "");

  // A truncated or failed answer closes nothing.
  EXPECT_EQ(ingest_postings(db, batch("greenhouse", "riot", {}, /*complete=*/false)).closed, 0);
  EXPECT_EQ(open_titles().size(), 3u);

  // A complete empty board closes all three: the saved and applied ones are kept, the other one is gone.
  EXPECT_EQ(ingest_postings(db, batch("greenhouse", "riot", {})).closed, 3);
  EXPECT_TRUE(open_titles().empty());
  EXPECT_TRUE(read_job(db, saved).value().contains("closedAt"));
  EXPECT_TRUE(read_job(db, applied).value().contains("closedAt"));
  // A closed job that was neither saved nor applied to is deleted outright, and its search entry
  // with it.
  EXPECT_FALSE(read_job(db, plain).has_value());
  EXPECT_EQ(search_hits("level designer"), 0u);
  EXPECT_EQ(saved_jobs(db).size(), 1u);
  EXPECT_EQ(applications(db).size(), 1u);
  // Kept closed jobs stay readable and listed as saved or applied, but do not count as open.
  EXPECT_EQ(count_open_jobs(db), 0);

  // A posting that comes back reopens with its id.
  const auto back = ingest_postings(db, batch("greenhouse", "riot", {posting("1", "Animator")}));
  // A returning posting counts as updated, keeps its earlier id and loses closedAt.
  EXPECT_EQ(back.updated, 1);
  EXPECT_EQ(id_of("Animator"), saved);
  EXPECT_FALSE(read_job(db, saved).value().contains("closedAt"));
}


TEST_F(Ingest, ANewTaxonomyReclassifiesStoredJobsInBatches) {
  std::vector<RawPosting> postings;
  for (int i = 0; i < 5; ++i) postings.push_back(posting(std::to_string(i), "Engineer " + std::to_string(i), "<p>Godot 4</p>"));
  ingest_postings(db, {"lever", "king", "King", true, postings});
  // Returns how many stored jobs were reclassified; 0 here because ingestion already used the
  // current taxonomy.
  EXPECT_EQ(reclassify_batch(db), 0);  // classified with the current taxonomy already
  EXPECT_EQ(list_open_jobs(db, 10)[0]["studioType"], "Mobile");

  json settings = default_settings();
  for (auto& rule : settings["jobTaxonomy"]["studioRules"])
    if (rule["keyword"] == "king") rule["enabled"] = false;
  for (auto& keyword : settings["jobTaxonomy"]["keywords"])
    if (keyword["label"] == "Godot") keyword["synonyms"] = json::array({"Godot 4"});
  // Saving the settings document is the only change needed; reclassify_batch then works against
  // the new taxonomy.
  db.transaction([&] { store::save_document(db, kSettingsDocument, settings); });

  // With a batch size of 3, five stale jobs take two calls, 3 then 2, and a third call finds none
  // left.
  EXPECT_EQ(reclassify_batch(db, 3), 3);
  EXPECT_EQ(reclassify_batch(db, 3), 2);
  EXPECT_EQ(reclassify_batch(db, 3), 0);
  for (const auto& job : list_open_jobs(db, 10)) {
    EXPECT_EQ(job["studioType"], "Unknown");
    // With the studio rule disabled the studio type turns Unknown, and the new synonym is what now
    // finds the technology.
    EXPECT_EQ(job["technologies"], json::array({"Godot"}));
  }
}

}  // namespace
}  // namespace tully::domain

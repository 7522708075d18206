// Which jobs a match scores: the best-ranked by the candidate's telling terms, with the common words (in at least
// half of the jobs, so without weight) joining only when the telling terms find too few.
#include "domain/jobs/match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "domain/gamification/test_support.hpp"
#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/ingest.hpp"

namespace tully::domain {
namespace {

class MatchCandidates : public ::testing::Test {
 protected:
  testing::TempDatabase temp;
  store::Database& db = temp.db();
  std::shared_ptr<const Classifier> classifier = classifier_for(catalogue_settings(db).taxonomy);

  // Eight jobs: "pipeline" in six of them, "blender" (a skill) in three, one job with neither.
  void SetUp() override {
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"FX Artist", "Blender simulations for the pipeline."},
        {"Technical Artist", "Blender tools and the asset pipeline."},
        {"Lighting Artist", "Lighting in Blender."},
        {"Build Engineer", "Keeps the build pipeline green."},
        {"Tools Programmer", "Pipeline tools in Python."},
        {"Data Engineer", "Telemetry pipeline work."},
        {"Release Manager", "Owns the release pipeline."},
        {"Accountant", "Ledgers and spreadsheets."}};
    PostingBatch batch{"greenhouse", "fixture", "Studio", true, {}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      RawPosting p;
      p.external_id = std::to_string(i);
      p.title = jobs[i].first;
      p.location = "Remote";
      p.description_html = "<p>" + jobs[i].second + "</p>";
      p.posted_at = "2026-03-01T00:00:00Z";
      batch.postings.push_back(p);
    }
    ingest_postings(db, batch);
  }

  std::set<std::string> matched_titles(std::size_t candidates) {
    Candidate c;
    c.text = "Pipeline pipeline pipeline, always the pipeline. Blender.";
    c.skills = classifier->skills_in(c.text);
    std::set<std::string> titles;
    for (const auto& m : match_jobs(db, c, *classifier, kStoredMatches, candidates))
      titles.insert(read_job(db, m.job_id).value()["title"].get<std::string>());
    return titles;
  }
};

TEST_F(MatchCandidates, TellingTermsChooseTheCandidatesAndCommonWordsFillUpWhenTheyFindTooFew) {
  ASSERT_EQ(classifier->skills_in("Blender"), std::vector<std::string>{"Blender"});
  const std::set<std::string> blender = {"FX Artist", "Technical Artist", "Lighting Artist"};
  // Room for three: the three Blender jobs, ranked above every job that only shares the weightless word.
  EXPECT_EQ(matched_titles(3), blender);
  // Room for five: the common word's jobs come in behind them, as when every term was searched at once.
  const auto five = matched_titles(5);
  EXPECT_EQ(five.size(), 5u);
  for (const auto& title : blender) EXPECT_TRUE(five.contains(title)) << title;
  EXPECT_FALSE(five.contains("Accountant"));
  // Room for all: every job with any of the terms, none without.
  EXPECT_EQ(matched_titles(kMatchCandidates).size(), 7u);
}

}  // namespace
}  // namespace tully::domain

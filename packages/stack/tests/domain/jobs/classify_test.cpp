/*
 * Exercises a Classifier built from the normalised default taxonomy. Each test feeds a PostingText
 * through run() and checks one part of the Classification: remote and hybrid, keyword lists,
 * studio type, experience level and job type, or tags and gaming relevance. The last test edits a
 * taxonomy and checks that both a directly built classifier and classifier_for follow the edited
 * copy.
 */
#include "domain/jobs/classify.hpp"

#include <gtest/gtest.h>

#include "domain/settings/taxonomy.hpp"

namespace tully::domain {
namespace {

using Strings = std::vector<std::string>;

// Linear search with std::find, so membership is asserted without depending on the order of the
// classifier's lists.
bool has(const Strings& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

class Classify : public ::testing::Test {
 protected:
  // Built anew for every test, since gtest makes a fresh fixture object per TEST_F; the taxonomy
  // passes through normalize_job_taxonomy first, as the edited one in the last test does.
  Classifier classifier{normalize_job_taxonomy(default_job_taxonomy())};

  // Wraps six text fields into a PostingText; workplace and commitment default to empty, meaning
  // the board supplied no value.
  Classification run(const std::string& title, const std::string& company, const std::string& location,
                     const std::string& text, const std::string& workplace = "", const std::string& commitment = "") {
    PostingText posting;
    posting.title = title;
    posting.company = company;
    posting.location = location;
    posting.description = text;
    posting.workplace_type = workplace;
    posting.commitment = commitment;
    return classifier.classify(posting);
  }
};

TEST_F(Classify, WhereTheJobIsComesFromTheBoardTheLocationOrTheTitleOnly) {
  struct Case {
    const char* name;
    std::string title, location, text, workplace;
    bool remote, hybrid;
  };
  // Only the location, the title and the board's workplace type decide: "remote" in the
  // description is ignored, a board value of onsite overrides "Remote" in the location, and a
  // board value of remote overrides a city.
  const Case cases[] = {
      {"remote in the location", "Gameplay Programmer", "Remote - Europe", "", "", true, false},
      {"remote play in the text says nothing", "Gameplay Programmer", "Austin, TX",
       "Ship remote play features you can play anywhere.", "", false, false},
      {"hybrid in the location", "Producer", "Hybrid (Montreal)", "", "", false, true},
      {"work from home in the title", "QA Tester (Work From Home)", "Canada", "", "", true, false},
      {"the board's workplace type wins", "Animator", "Remote", "", "onsite", false, false},
      {"the board says remote", "Animator", "Stockholm", "", "remote", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(c.title, "Some Studio", c.location, c.text, c.workplace);
    EXPECT_EQ(result.remote, c.remote);
    EXPECT_EQ(result.hybrid, c.hybrid);
  }
}

TEST_F(Classify, MatchesWholeWordsAndPhrasesOnly) {
  struct Case {
    const char* name;
    std::string text;
    Strings technologies_in, technologies_out, platforms_in, platforms_out, genres_in;
  };
  // Matching ignores case and needs word edges, so AR inside "art" does not count while standalone
  // AR and VR do, symbols such as ++ and # belong to the word, and multi-word phrases are matched
  // whole.
  const Case cases[] = {
      {"C++ and C# are words of their own", "Strong C++ and C# skills; plain C is a plus.",
       {"C++", "C#"}, {}, {}, {}, {}},
      {"AR is a word, not part of art", "Our art team builds stylised art.", {}, {}, {}, {"AR"}, {}},
      {"AR and VR as words", "Ship for VR and AR headsets.", {}, {}, {"VR", "AR"}, {}, {}},
      {"phrases", "Experience with Unreal Engine and 3ds Max, UI/UX sense.", {"Unreal Engine", "3ds Max"}, {}, {},
       {}, {}},
      {"FPS is a shooter", "A competitive FPS and an RPG.", {}, {}, {}, {}, {"Shooter", "RPG"}},
      {"case does not matter", "PLAYSTATION and xbox builds with UNITY", {"Unity"}, {}, {"PlayStation", "Xbox"},
       {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run("Engineer", "Studio", "Berlin", c.text);
    for (const auto& t : c.technologies_in) EXPECT_TRUE(has(result.technologies, t)) << t;
    for (const auto& t : c.technologies_out) EXPECT_FALSE(has(result.technologies, t)) << t;
    for (const auto& p : c.platforms_in) EXPECT_TRUE(has(result.platforms, p)) << p;
    for (const auto& p : c.platforms_out) EXPECT_FALSE(has(result.platforms, p)) << p;
    for (const auto& g : c.genres_in) EXPECT_TRUE(has(result.game_genres, g)) << g;
    // Checked for every case: an FPS mention is reported as the Shooter genre, never under its own
    // name.
    EXPECT_FALSE(has(result.game_genres, "FPS"));
  }
  // "C" is no keyword of its own, and it never turns up inside C++.
  EXPECT_EQ(run("Engineer", "Studio", "Berlin", "C++").technologies, Strings{"C++"});
}

TEST_F(Classify, StudioTypeComesOnlyFromTheCompanyName) {
  struct Case {
    std::string company, text, studio_type;
  };
  // The company name alone decides. A company named after an engine is Platform, and an engine or
  // store named only in the description leaves Unknown. A short name and its full form both map to
  // AAA, and a keyword matches only as a whole word, so a longer name beginning with it stays
  // Unknown.
  const Case cases[] = {
      {"Unity Technologies", "", "Platform"},
      {"Tiny Fox Games", "We build everything in Unity for Valve's store.", "Unknown"},
      {"EA", "", "AAA"},
      {"Electronic Arts", "", "AAA"},
      {"Creative Assembly", "", "Unknown"},
      {"King", "", "Mobile"},
      {"Kingsisle Entertainment", "", "Unknown"},
      {"Riot Games", "", "AAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    EXPECT_EQ(run("Engineer", c.company, "Remote", c.text).studio_type, c.studio_type);
    // The standalone studio_type must agree with the one classify reports.
    EXPECT_EQ(classifier.studio_type(c.company), c.studio_type);
  }
  // Unity stays a technology of the posting either way.
  EXPECT_TRUE(has(run("Engineer", "Tiny Fox Games", "", "Unity").technologies, "Unity"));
}

TEST_F(Classify, LevelFromTheTitleAndTypeFromTheCommitment) {
  struct Case {
    std::string title, commitment;
    std::optional<std::string> level;
    std::string type;
  };
  // Intern and graduate map to entry, associate to junior, lead and staff to senior, and head, VP
  // and director to director; a title with none of these gives nullopt. Temporary and fixed term
  // map to contract, and an empty commitment to full-time.
  const Case cases[] = {
      {"Game Design Intern", "Internship", "entry", "internship"},
      {"Graduate Programmer", "", "entry", "full-time"},
      {"Junior Animator", "Part-time", "junior", "part-time"},
      {"Associate Producer", "Contract", "junior", "contract"},
      {"Mid-level Engineer", "Temporary", "mid", "contract"},
      {"Senior Gameplay Programmer", "Full-time", "senior", "full-time"},
      {"Lead Artist", "Fixed term", "senior", "contract"},
      {"Staff Engineer", "Freelance", "senior", "freelance"},
      {"Principal Engineer", "", "principal", "full-time"},
      {"Head of Audio", "", "director", "full-time"},
      {"VP Engineering", "", "director", "full-time"},
      {"Art Director", "", "director", "full-time"},
      {"Gameplay Programmer", "", std::nullopt, "full-time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto result = run(c.title, "Studio", "Remote", "", "", c.commitment);
    EXPECT_EQ(result.experience_level, c.level);
    EXPECT_EQ(result.type, c.type);
  }
}

TEST_F(Classify, RolesBecomeTagsAndAGameJobIsMoreRelevantThanAnotherJob) {
  const auto game = run("Senior Gameplay Programmer", "Riot Games", "Los Angeles",
                        "Build the next MOBA for PC in Unreal Engine with our game teams.");
  // Nothing in this posting matches a game signal, so its relevance is 0.
  const auto other = run("Accountant", "Acme Bank", "London", "Keep the ledgers for our clients.");
  EXPECT_TRUE(has(game.tags, "Gameplay Programmer"));
  EXPECT_EQ(game.gaming_relevance, 40 + 20 + 10 + 10 + 10);  // role and game word in the title, genre, engine, studio
  EXPECT_EQ(other.gaming_relevance, 0);
  EXPECT_GT(game.gaming_relevance, other.gaming_relevance);
}

TEST_F(Classify, FollowsTheTaxonomyItIsGiven) {
  // Edits a normalised copy: one keyword's synonyms are replaced and one studio rule is disabled.
  // A Classifier built from it must report another version, find the keyword by the new phrase in
  // any case, and no longer map that company.
  json taxonomy = normalize_job_taxonomy(default_job_taxonomy());
  for (auto& keyword : taxonomy["keywords"])
    if (keyword["label"] == "Godot") keyword["synonyms"] = json::array({"Godot Engine 4"});
  for (auto& rule : taxonomy["studioRules"])
    if (rule["keyword"] == "king") rule["enabled"] = false;
  Classifier custom(taxonomy);
  EXPECT_NE(custom.version(), classifier.version());
  // Designated initialisers leave workplace_type and commitment empty.
  PostingText posting{.title = "Engineer", .company = "King", .location = "", .description = "godot engine 4"};
  const auto result = custom.classify(posting);
  EXPECT_TRUE(has(result.technologies, "Godot"));
  EXPECT_EQ(result.studio_type, "Unknown");
  // classifier_for given the same taxonomy yields a classifier whose version equals that of one
  // constructed directly.
  EXPECT_EQ(classifier_for(taxonomy)->version(), custom.version());
}

}  // namespace
}  // namespace tully::domain

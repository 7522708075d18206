// Classifies postings with the workspace's job taxonomy. The enabled keywords (with their synonyms) and studio rules
// are compiled once per taxonomy version into phrase tables; a posting is tokenised once and its words and phrases
// are looked up, so the cost does not grow with the number of keywords. Matching is case-insensitive on whole words
// and phrases, with '+' and '#' part of a word ("C++" and "C#" are words; "C" never matches inside them).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace tully::domain {

// The job-market vocabularies the client accepts, in their exact spellings.
inline const std::initializer_list<std::string_view> kGamePlatforms = {
    "PC", "Console", "Mobile", "VR", "AR", "Web", "Switch", "PlayStation", "Xbox", "Steam"};
inline const std::initializer_list<std::string_view> kGameGenres = {
    "Action",    "RPG",   "Strategy", "Puzzle",        "Simulation", "Sports",    "Racing",
    "Shooter",   "Platformer", "Horror", "MMORPG",     "MOBA",       "Battle Royale", "Roguelike",
    "Sandbox",   "Adventure",  "Fighting", "Survival", "Card Game",  "Casual",    "Indie"};
inline const std::initializer_list<std::string_view> kExperienceLevels = {"entry",     "junior", "mid",
                                                                          "senior",    "principal", "director"};
inline const std::initializer_list<std::string_view> kJobTypes = {"full-time", "part-time", "contract", "internship",
                                                                  "freelance"};

// Lower-cased words: letters, digits, '+', '#' and any non-ASCII byte; everything else separates words.
std::vector<std::string> word_tokens(std::string_view text);

struct PostingText {
  std::string title, company, location, description;
  std::string workplace_type;  // the board's own statement (remote, hybrid, on-site), when it gives one
  std::string commitment;      // full-time, part-time, contract, …
  std::vector<std::string> departments;        // departments and teams
  std::vector<std::string> requirement_items;  // the posting's own requirement list, when it has one
};

struct Classification {
  bool remote = false;
  bool hybrid = false;
  std::vector<std::string> platforms, game_genres, technologies, requirements, tags;
  std::string studio_type = "Unknown";
  std::optional<std::string> experience_level;
  std::string type = "full-time";
  int gaming_relevance = 0;
};

class Classifier {
 public:
  explicit Classifier(const nlohmann::json& taxonomy);  // a normalised taxonomy record

  // Changes whenever the taxonomy's content does.
  const std::string& version() const { return version_; }

  Classification classify(const PostingText& posting) const;

  // The first enabled studio rule (by sortOrder) whose keyword is a whole word or phrase of the company name;
  // "Unknown" without one. Only the name counts: a posting that mentions an engine is not that engine's maker.
  std::string studio_type(std::string_view company) const;

  // The technology and requirement labels found in a text (with synonyms), in sortOrder, without duplicates:
  // the skills a résumé or a profile names.
  std::vector<std::string> skills_in(std::string_view text) const;

 private:
  struct Keyword {
    std::string category, label;
    double sort_order;
  };
  struct Phrase {
    std::vector<std::string> words;
    std::size_t target;  // keyword or studio rule index
  };
  using PhraseTable = std::unordered_map<std::string, std::vector<Phrase>>;  // by first word

  static void add_phrase(PhraseTable& table, std::string_view text, std::size_t target);
  // Marks every target whose phrase occurs in the words.
  static void find(const PhraseTable& table, const std::vector<std::string>& words, std::vector<bool>& found);
  std::vector<std::string> labels(const std::vector<bool>& found, std::string_view category) const;

  std::string version_;
  std::vector<Keyword> keywords_;  // in sortOrder
  PhraseTable keyword_phrases_;
  std::vector<std::string> studio_types_;  // in sortOrder
  PhraseTable studio_phrases_;
};

// The compiled classifier for a taxonomy, shared while its version stays current.
std::shared_ptr<const Classifier> classifier_for(const nlohmann::json& taxonomy);

}  // namespace tully::domain

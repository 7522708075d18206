/*
 * Compiles a taxonomy into lookup tables and classifies postings with them. word_tokens splits
 * text into lower-cased words. The constructor files each enabled keyword label, synonym and
 * studio-rule keyword under its first word, pointing at a keyword or rule index. find walks a
 * posting's words once and marks the indices whose whole phrase follows. classify turns those
 * marks into platforms, genres, technologies, requirements, tags, studio type and a relevance
 * score, and reads seniority and job type from fixed word lists. classifier_for keeps one compiled
 * classifier and rebuilds it only when the taxonomy's hash changes.
 */
#include "domain/jobs/classify.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <numeric>

#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;

// Bytes of 0x80 and up count as word bytes so a multi-byte UTF-8 character stays inside its word;
// '+' and '#' keep "c++" and "c#" whole.
bool is_word_byte(unsigned char c) { return std::isalnum(c) || c == '+' || c == '#' || c >= 0x80; }

bool contains(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool contains_any(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view w) { return contains(words, w); });
}

// True only for two adjacent words in that order; "head of studio" matches ("head", "of"), "head
// chef of" does not.
bool contains_sequence(const std::vector<std::string>& words, std::string_view first, std::string_view second) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == first && words[i + 1] == second) return true;
  return false;
}

// The enumeration's spelling of a label (case-insensitive), if it has one.
std::optional<std::string> enum_spelling(std::string_view label, std::initializer_list<std::string_view> values) {
  // Returns the enumeration's own casing, so a taxonomy label "rpg" comes back as "RPG"; labels
  // outside the list give nothing.
  for (auto value : values)
    if (iequals_ascii(value, label)) return std::string(value);
  return std::nullopt;
}

std::optional<std::string> genre_for(std::string_view label) {
  // "FPS" names a kind of shooter; the client knows no genre of that name.
  if (iequals_ascii(label, "FPS") || iequals_ascii(label, "first-person shooter")) return "Shooter";
  return enum_spelling(label, kGameGenres);
}

// Keeps first-seen order and ignores empty values, so a blank trimmed department never becomes a
// tag.
void push_unique(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// The seniority a title states; the highest one named wins ("Associate Director" is a director).
std::optional<std::string> experience_level_of(const std::vector<std::string>& title) {
  // The checks run from highest to lowest, so the first that hits wins: "Senior Director" is
  // director, and "Associate Director" never reaches the junior check.
  if (contains_any(title, {"director", "vp"}) || contains_sequence(title, "head", "of") ||
      contains_sequence(title, "vice", "president"))
    return "director";
  if (contains(title, "principal")) return "principal";
  if (contains_any(title, {"senior", "sr", "lead", "staff"})) return "senior";
  if (contains_any(title, {"mid", "intermediate"})) return "mid";
  if (contains_any(title, {"junior", "jr", "associate"})) return "junior";
  if (contains_any(title, {"intern", "internship", "graduate", "entry", "trainee", "apprentice"})) return "entry";
  return std::nullopt;
}

// Hyphens separate words, so "Part-time" gives "part" and "Fixed-term" gives "fixed". Earlier
// checks win: "Contract internship" is an internship. An empty or unmatched commitment is
// full-time.
std::string job_type_of(std::string_view commitment) {
  const auto words = word_tokens(commitment);
  if (contains_any(words, {"intern", "internship", "co+op", "placement"})) return "internship";
  if (contains_any(words, {"freelance", "freelancer"})) return "freelance";
  if (contains_any(words, {"contract", "contractor", "temporary", "temp", "fixed"})) return "contract";
  if (contains(words, "part") || contains(words, "parttime")) return "part-time";
  return "full-time";
}

// Compared with a technology label as a whole (case-insensitive), not word by word, so a label
// must equal one of these exactly.
constexpr std::string_view kEngines[] = {"unity", "unreal engine", "unreal", "godot", "cryengine", "gamemaker",
                                         "source 2", "frostbite"};

bool is_engine(std::string_view label) {
  return std::any_of(std::begin(kEngines), std::end(kEngines), [&](auto e) { return iequals_ascii(e, label); });
}

}  // namespace

// Example: "C++/C# Dev" gives "c++", "c#", "dev"; any run of separators yields no empty words.
std::vector<std::string> word_tokens(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (is_word_byte(c)) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      // The string is cleared after the move so the next word starts empty.
      words.push_back(std::move(word));
      word.clear();
    }
  }
  // Flushes a word that runs to the end of the text.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

Classifier::Classifier(const json& taxonomy) {
  // The first 16 hex characters of the SHA-256 of the dump; classifier_for computes the same value
  // to decide whether this instance is current.
  version_ = sha256_hex(taxonomy.dump()).substr(0, 16);

  std::vector<const json*> keywords;
  if (taxonomy.contains("keywords") && taxonomy["keywords"].is_array())
    for (const auto& k : taxonomy["keywords"])
      if (k.is_object() && k.value("enabled", true) && k.value("label", std::string()) != "") keywords.push_back(&k);
  // A stable sort keeps taxonomy order among equal sortOrder values; a missing sortOrder counts as
  // 0.
  std::stable_sort(keywords.begin(), keywords.end(), [](const json* a, const json* b) {
    return a->value("sortOrder", 0.0) < b->value("sortOrder", 0.0);
  });
  for (const json* k : keywords) {
    // The label and every synonym point at this same index, so a match on a synonym reports the
    // keyword's label.
    const std::size_t index = keywords_.size();
    keywords_.push_back({k->value("category", std::string()), trim(k->value("label", std::string())),
                         k->value("sortOrder", 0.0)});
    add_phrase(keyword_phrases_, keywords_.back().label, index);
    if (k->contains("synonyms") && (*k)["synonyms"].is_array())
      for (const auto& synonym : (*k)["synonyms"])
        if (synonym.is_string()) add_phrase(keyword_phrases_, synonym.get<std::string>(), index);
  }

  std::vector<const json*> rules;
  if (taxonomy.contains("studioRules") && taxonomy["studioRules"].is_array())
    for (const auto& r : taxonomy["studioRules"])
      if (r.is_object() && r.value("enabled", true)) rules.push_back(&r);
  std::stable_sort(rules.begin(), rules.end(), [](const json* a, const json* b) {
    return a->value("sortOrder", 0.0) < b->value("sortOrder", 0.0);
  });
  for (const json* r : rules) {
    // The target is the index the studio type is about to take, so add_phrase must run before the
    // push; a keyword with no words still takes a slot but can never match.
    add_phrase(studio_phrases_, r->value("keyword", std::string()), studio_types_.size());
    studio_types_.push_back(r->value("studioType", std::string("Unknown")));
  }
}

void Classifier::add_phrase(PhraseTable& table, std::string_view text, std::size_t target) {
  auto words = word_tokens(text);
  // Text with no word bytes, such as "---", adds no phrase.
  if (words.empty()) return;
  table[words.front()].push_back({std::move(words), target});
}

void Classifier::find(const PhraseTable& table, const std::vector<std::string>& words, std::vector<bool>& found) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto it = table.find(words[i]);
    if (it == table.end()) continue;
    for (const auto& phrase : it->second) {
      // A target already marked is skipped, so the assignment below can never clear it; a phrase
      // that would run past the last word is skipped too.
      if (found[phrase.target] || i + phrase.words.size() > words.size()) continue;
      // The first word already matched through the table key, so only the rest is compared.
      found[phrase.target] = std::equal(phrase.words.begin() + 1, phrase.words.end(), words.begin() + i + 1);
    }
  }
}

// Walks keywords_ in sortOrder, so labels come out in that order; two keywords sharing a label
// give it once.
std::vector<std::string> Classifier::labels(const std::vector<bool>& found, std::string_view category) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < keywords_.size(); ++i)
    if (found[i] && keywords_[i].category == category) push_unique(out, keywords_[i].label);
  return out;
}

std::string Classifier::studio_type(std::string_view company) const {
  std::vector<bool> found(studio_types_.size(), false);
  find(studio_phrases_, word_tokens(company), found);
  // The lowest index, the earliest rule by sortOrder, wins wherever its keyword sits in the name.
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i]) return studio_types_[i];
  return "Unknown";
}

std::vector<std::string> Classifier::skills_in(std::string_view text) const {
  std::vector<bool> found(keywords_.size(), false);
  find(keyword_phrases_, word_tokens(text), found);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < keywords_.size(); ++i)
    if (found[i] && (keywords_[i].category == "technology" || keywords_[i].category == "requirement"))
      push_unique(out, keywords_[i].label);
  return out;
}

Classification Classifier::classify(const PostingText& posting) const {
  Classification out;
  const auto title_words = word_tokens(posting.title);

  // Where the job is: the board's own statement, else the location or the title. Never the description, where
  // "remote play" or "play anywhere" says nothing about the job.
  const std::string workplace = to_lower_ascii(trim(posting.workplace_type));
  // A board statement decides alone: "on-site" or any other value leaves both flags false without
  // reading the text.
  if (workplace == "remote") out.remote = true;
  else if (workplace == "hybrid") out.hybrid = true;
  else if (workplace.empty() || workplace == "unspecified") {
    std::vector<bool> place(keywords_.size(), false);
    // The newline keeps the last location word and the first title word from joining into one
    // word; fallback matching can set both remote and hybrid.
    find(keyword_phrases_, word_tokens(posting.location + "\n" + posting.title), place);
    out.remote = !labels(place, "remote-location").empty();
    out.hybrid = !labels(place, "hybrid-location").empty();
  }

  // One combined text means a single lookup pass covers every field.
  std::string content = posting.title + "\n" + posting.description;
  for (const auto& item : posting.requirement_items) content += "\n" + item;
  for (const auto& d : posting.departments) content += "\n" + d;
  std::vector<bool> found(keywords_.size(), false);
  find(keyword_phrases_, word_tokens(content), found);

  // Platform labels outside the client's list are dropped.
  for (const auto& label : labels(found, "platform"))
    if (auto value = enum_spelling(label, kGamePlatforms)) push_unique(out.platforms, *value);
  for (const auto& label : labels(found, "genre"))
    if (auto value = genre_for(label)) push_unique(out.game_genres, *value);
  out.technologies = labels(found, "technology");
  // The posting's own requirement list, when present, replaces the keyword matches.
  if (!posting.requirement_items.empty()) out.requirements = posting.requirement_items;
  else out.requirements = labels(found, "requirement");

  std::vector<bool> in_title(keywords_.size(), false);
  find(keyword_phrases_, title_words, in_title);
  const auto roles = labels(found, "role");
  // Tags hold trimmed departments first, then role labels, without duplicates.
  for (const auto& d : posting.departments) push_unique(out.tags, trim(d));
  for (const auto& role : roles) push_unique(out.tags, role);

  out.studio_type = studio_type(posting.company);
  out.experience_level = experience_level_of(title_words);
  out.type = job_type_of(posting.commitment);

  // gamingRelevance: a role keyword in the title 40; game words in the title 20, else in the text 10; a genre or
  // platform 10; a game engine among the technologies 10; a studio rule matched 10; at most 100.
  int relevance = 0;
  // Example: a role keyword in the title (40), "gameplay" in the title (20), a platform (10), an
  // engine among the technologies (10) and a matched studio rule (10) give 90.
  if (!labels(in_title, "role").empty()) relevance += 40;
  const std::initializer_list<std::string_view> game_words = {"game", "games", "gaming", "gameplay", "player",
                                                              "players"};
  if (contains_any(title_words, game_words)) relevance += 20;
  else if (contains_any(word_tokens(posting.description), game_words)) relevance += 10;
  if (!out.platforms.empty() || !out.game_genres.empty()) relevance += 10;
  if (std::any_of(out.technologies.begin(), out.technologies.end(), is_engine)) relevance += 10;
  if (out.studio_type != "Unknown") relevance += 10;
  out.gaming_relevance = std::min(relevance, 100);
  return out;
}

// The hash is computed before locking; the lock only guards the shared pointer, and callers
// holding an older classifier keep it alive after a rebuild.
std::shared_ptr<const Classifier> classifier_for(const json& taxonomy) {
  static std::mutex mutex;
  static std::shared_ptr<const Classifier> current;
  const std::string version = sha256_hex(taxonomy.dump()).substr(0, 16);
  std::lock_guard lock(mutex);
  if (!current || current->version() != version) current = std::make_shared<const Classifier>(taxonomy);
  return current;
}

}  // namespace tully::domain

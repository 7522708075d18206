/*
 * Holds the built-in job taxonomy — keyword labels grouped by category and studio-name keywords
 * grouped by studio type — and turns it into records with ids of the form category:number:slug.
 * `default_job_taxonomy` builds both lists once; `normalize_job_taxonomy` reads a stored value
 * list by list, falling back to the default list when a list is absent or not an array.
 * `validate_job_taxonomy` checks a submitted body entry by entry and returns every error with its
 * path. Normalising fills missing members with fallbacks, while validating rejects them, so the
 * two are used on different inputs.
 */
#include "domain/settings/taxonomy.hpp"

#include <cctype>
#include <utility>
#include <vector>

namespace tully::domain {
namespace {

struct KeywordGroup {
  std::string_view category;
  std::vector<std::string_view> labels;
};

struct StudioGroup {
  std::string_view studio_type;
  std::vector<std::string_view> keywords;
};

// A label may sit in several categories (Unity is both a requirement and a technology); its ids
// stay distinct because the category leads the id.
const std::vector<KeywordGroup>& keyword_groups() {
  static const std::vector<KeywordGroup> groups = {
      {"remote-location", {"remote", "work from home", "wfh", "anywhere"}},
      {"hybrid-location", {"hybrid"}},
      {"requirement",
       {"C++", "C#", "Unity", "Unreal Engine", "Python", "Java", "JavaScript", "Graphics Programming", "Game Design",
        "Level Design", "3D Modeling", "Animation", "UI/UX", "Networking", "Multiplayer", "AI Programming"}},
      {"technology",
       {"Unity",     "Unreal Engine", "Godot",  "CryEngine", "Blender", "Maya", "3ds Max", "Substance Painter",
        "ZBrush",    "Photoshop",     "Git",    "Perforce",  "Jira",    "C++",  "C#",      "Python",
        "Lua",       "DirectX",       "OpenGL", "Vulkan",    "Metal",   "AWS",  "Azure",   "Docker",
        "Kubernetes"}},
      {"genre",
       {"RPG", "FPS", "MMORPG", "MOBA", "Battle Royale", "Strategy", "Simulation", "Sports", "Racing", "Horror",
        "Platformer", "Puzzle"}},
      {"platform", {"PC", "Console", "Mobile", "PlayStation", "Xbox", "Switch", "Steam", "VR", "AR", "Web"}},
      {"role",
       {"Game Designer",
        "Level Designer",
        "Systems Designer",
        "Narrative Designer",
        "Quest Designer",
        "Combat Designer",
        "Economy Designer",
        "UI/UX Designer",
        "Gameplay Programmer",
        "Engine Programmer",
        "Graphics Programmer",
        "AI Programmer",
        "Network Programmer",
        "Tools Programmer",
        "Build Engineer",
        "Technical Artist",
        "Concept Artist",
        "3D Modeler",
        "Animator",
        "VFX Artist",
        "Environment Artist",
        "Character Artist",
        "Texture Artist",
        "Sound Designer",
        "Music Composer",
        "Audio Engineer",
        "Producer",
        "Associate Producer",
        "Executive Producer",
        "QA Tester",
        "QA Lead",
        "QA Automation Engineer",
        "Community Manager",
        "DevOps Engineer",
        "Data Analyst",
        "Live Ops Manager",
        "Monetization Designer",
        "Localization Specialist",
        "Art Director",
        "Creative Director",
        "Technical Director",
        "Game Director",
        "Studio Head",
        "Project Manager"}},
  };
  return groups;
}

// Keywords are lower-case company name fragments; the same studio appears under several spellings
// ("take-two", "take two") as separate rules.
const std::vector<StudioGroup>& studio_groups() {
  static const std::vector<StudioGroup> groups = {
      {"AAA",
       {"riot",
        "epic",
        "blizzard",
        "electronic arts",
        "ea",
        "activision",
        "ubisoft",
        "rockstar",
        "bungie",
        "naughty dog",
        "insomniac",
        "respawn",
        "guerrilla",
        "treyarch",
        "sledgehammer",
        "infinity ward",
        "2k",
        "square enix",
        "obsidian",
        "gearbox",
        "playground games",
        "sucker punch",
        "arkane",
        "machinegames",
        "machine games",
        "cd projekt",
        "wargaming",
        "mojang",
        "firaxis",
        "avalanche",
        "amplitude",
        "cloud imperium",
        "cloud chamber",
        "netflix games",
        "lightspeed",
        "striking distance",
        "bandai namco",
        "capcom",
        "sega",
        "konami",
        "take-two",
        "take two",
        "bethesda",
        "larian",
        "double fine",
        "second dinner",
        "archetype entertainment"}},
      {"Mobile",
       {"supercell", "zynga", "king", "jam city", "wildlife", "playq", "voodoo", "niantic", "pokemon", "demiurge"}},
      {"VR/AR", {"meta", "oculus"}},
      {"Platform", {"valve", "unity", "unreal", "nvidia", "roblox", "discord"}},
      {"Esports", {"esl", "faceit", "hitmarker"}},
  };
  return groups;
}

// Lower-cases ASCII letters, turns each whitespace character into its own '-', keeps digits, '-'
// and `extra_allowed`, and drops the rest. With "#+:/": "Unreal Engine" gives "unreal-engine",
// "C++" gives "c++", "UI/UX" gives "ui/ux".
std::string slug(std::string_view text, std::string_view extra_allowed) {
  std::string out;
  for (char raw : text) {
    // `isspace` and `tolower` need a value representable as unsigned char, so bytes above 127 are
    // cast first rather than passed as negative chars.
    auto c = static_cast<unsigned char>(raw);
    if (std::isspace(c)) {
      out += '-';
      continue;
    }
    char lower = static_cast<char>(std::tolower(c));
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' ||
        extra_allowed.find(lower) != std::string_view::npos) {
      out += lower;
    }
  }
  return out;
}

// Each missing or invalid member takes a fallback: id "keyword-<index>", category "technology", an
// empty label, sortOrder equal to the index and enabled true; an empty label is kept, not
// rejected.
json normalize_keyword(const json& entry, std::size_t index) {
  std::string fallback_id = "keyword-" + std::to_string(index);
  return {
      {"id", text_member(entry, "id").value_or(fallback_id)},
      {"category", enum_member(entry, "category", kKeywordCategories).value_or("technology")},
      {"label", text_member(entry, "label").value_or("")},
      {"synonyms", text_list_member(entry, "synonyms")},
      {"sortOrder", number_value(number_member(entry, "sortOrder").value_or(static_cast<double>(index)))},
      {"enabled", bool_member(entry, "enabled").value_or(true)},
  };
}

// Same as keywords, with id "studio-rule-<index>" and studio type "Indie" when missing or not one
// of kStudioTypes.
json normalize_studio_rule(const json& entry, std::size_t index) {
  std::string fallback_id = "studio-rule-" + std::to_string(index);
  return {
      {"id", text_member(entry, "id").value_or(fallback_id)},
      {"studioType", enum_member(entry, "studioType", kStudioTypes).value_or("Indie")},
      {"keyword", text_member(entry, "keyword").value_or("")},
      {"sortOrder", number_value(number_member(entry, "sortOrder").value_or(static_cast<double>(index)))},
      {"enabled", bool_member(entry, "enabled").value_or(true)},
  };
}

// A missing or non-array list yields the whole fallback list, but an empty array yields an empty
// list. Non-object entries are dropped while `i` still counts them, so in [5, {}] the object gets
// id "keyword-1" and sortOrder 1.
template <typename Normalize>
json normalize_list(const json* list, const json& fallback, Normalize normalize) {
  if (list == nullptr || !list->is_array()) return fallback;
  json out = json::array();
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].is_object()) out.push_back(normalize((*list)[i], i));
  }
  return out;
}

// `id`, `label`, `category` and `sortOrder` are required: a missing one is checked as null and
// fails. `synonyms` and `enabled` are checked only when present.
void validate_keyword(const json& entry, const std::string& path, FieldErrors& errors) {
  if (!expect_object(entry, path, errors)) return;
  const json* id = member(entry, "id");
  const json* label = member(entry, "label");
  const json* category = member(entry, "category");
  const json* sort_order = member(entry, "sortOrder");
  expect_text_length(id ? *id : json(), join_path(path, "id"), 1, 200, errors);
  expect_text_length(label ? *label : json(), join_path(path, "label"), 1, 200, errors);
  expect_enum(category ? *category : json(), join_path(path, "category"), kKeywordCategories, errors);
  expect_number_in(sort_order ? *sort_order : json(), join_path(path, "sortOrder"), 0, 1e9, true, errors);
  if (const json* synonyms = member(entry, "synonyms")) {
    std::string synonyms_path = join_path(path, "synonyms");
    if (expect_array(*synonyms, synonyms_path, errors)) {
      for (std::size_t i = 0; i < synonyms->size(); ++i) {
        expect_text_length((*synonyms)[i], index_path(synonyms_path, i), 1, 200, errors);
      }
    }
  }
  if (const json* enabled = member(entry, "enabled")) expect_bool(*enabled, join_path(path, "enabled"), errors);
}

void validate_studio_rule(const json& entry, const std::string& path, FieldErrors& errors) {
  if (!expect_object(entry, path, errors)) return;
  const json* id = member(entry, "id");
  const json* keyword = member(entry, "keyword");
  const json* studio_type = member(entry, "studioType");
  const json* sort_order = member(entry, "sortOrder");
  expect_text_length(id ? *id : json(), join_path(path, "id"), 1, 200, errors);
  expect_text_length(keyword ? *keyword : json(), join_path(path, "keyword"), 1, 200, errors);
  expect_enum(studio_type ? *studio_type : json(), join_path(path, "studioType"), kStudioTypes, errors);
  expect_number_in(sort_order ? *sort_order : json(), join_path(path, "sortOrder"), 0, 1e9, true, errors);
  if (const json* enabled = member(entry, "enabled")) expect_bool(*enabled, join_path(path, "enabled"), errors);
}

}  // namespace

// The number is the label's position in its group, so "Godot", third in "technology", gets
// "technology:2:godot".
std::string keyword_id(std::string_view category, int number, std::string_view label) {
  return std::string(category) + ":" + std::to_string(number) + ":" + slug(label, "#+:/");
}

// Only the keyword is slugged, with just "/" kept besides letters, digits and '-': the first AAA
// rule is "AAA:0:riot", and "take-two" keeps its dash.
std::string studio_rule_id(std::string_view studio_type, int number, std::string_view keyword) {
  return std::string(studio_type) + ":" + std::to_string(number) + ":" + slug(keyword, "/");
}

// Built once by the lambda; each call returns a copy of the stored value, so callers may change
// their result freely. `number` restarts at 0 in each group, making sortOrder a position within
// the group.
json default_job_taxonomy() {
  static const json taxonomy = [] {
    json keywords = json::array();
    for (const auto& group : keyword_groups()) {
      int number = 0;
      for (auto label : group.labels) {
        keywords.push_back({{"id", keyword_id(group.category, number, label)},
                            {"category", group.category},
                            {"label", label},
                            {"synonyms", json::array()},
                            {"sortOrder", number},
                            {"enabled", true}});
        ++number;
      }
    }
    json rules = json::array();
    for (const auto& group : studio_groups()) {
      int number = 0;
      for (auto keyword : group.keywords) {
        rules.push_back({{"id", studio_rule_id(group.studio_type, number, keyword)},
                         {"studioType", group.studio_type},
                         {"keyword", keyword},
                         {"sortOrder", number},
                         {"enabled", true}});
        ++number;
      }
    }
    return json{{"keywords", std::move(keywords)}, {"studioRules", std::move(rules)}};
  }();
  return taxonomy;
}

// The two lists fall back independently: a stored value with only `studioRules` still gets the
// default keywords.
json normalize_job_taxonomy(const json& taxonomy) {
  const json& defaults = default_job_taxonomy();
  return {
      {"keywords", normalize_list(member(taxonomy, "keywords"), defaults["keywords"], normalize_keyword)},
      {"studioRules", normalize_list(member(taxonomy, "studioRules"), defaults["studioRules"], normalize_studio_rule)},
  };
}

// Collects every error rather than stopping at the first; a null list counts as missing, and is an
// error only when `require_both` is set.
FieldErrors validate_job_taxonomy(const json& body, const std::string& path, bool require_both) {
  FieldErrors errors;
  // With an empty path, an error on the body itself is reported under "body".
  if (!expect_object(body, path.empty() ? "body" : path, errors)) return errors;
  const std::pair<const char*, void (*)(const json&, const std::string&, FieldErrors&)> lists[] = {
      {"keywords", validate_keyword}, {"studioRules", validate_studio_rule}};
  for (const auto& [name, validate_entry] : lists) {
    std::string list_path = join_path(path, name);
    const json* list = member(body, name);
    if (list == nullptr || list->is_null()) {
      if (require_both) errors.push_back({list_path, list_path + " is required."});
      continue;
    }
    // A list that is not an array gets one error, and its entries are not checked.
    if (!expect_array(*list, list_path, errors)) continue;
    for (std::size_t i = 0; i < list->size(); ++i) validate_entry((*list)[i], index_path(list_path, i), errors);
  }
  return errors;
}

}  // namespace tully::domain

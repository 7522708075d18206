/*
 * Checks JSON create and update bodies against a Studio, builds the normalised name key that
 * studios are matched by, and renders a studio as the client's ordered JSON record.
 * apply_studio_body runs each member through a small reader: read_text, read_address, read_list or
 * read_culture. A reader returns nullopt for an absent or bad member and pushes a FieldError for a
 * bad one. All edits go into a copy, which replaces the caller's studio only when no error was
 * recorded. normalized_culture shapes the culture object both when it is read from a body or row
 * and when it is written to the record.
 */
#include "domain/studios/record.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include <curl/curl.h>

#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Trailing words of a company name that say what kind of company it is, not which one.
const std::set<std::string, std::less<>> kCorporateSuffixes = {
    "inc", "incorporated", "llc", "ltd", "limited", "corp", "corporation", "co", "company", "gmbh", "ag",
    "sa", "sas", "sarl", "ab", "oy", "oyj", "plc", "pty", "bv", "nv", "srl", "spa", "kk", "as", "aps", "group"};

// Returns nullptr only when the key is absent. A member sent as null gives a pointer to that null,
// which lets readers tell "keep the field" (absent) from "clear it" (null).
const json* sent(const json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// Shared wording for length errors; too_long(200) gives "at most 200 characters".
std::string too_long(std::size_t max) { return "at most " + std::to_string(max) + " characters"; }

// A text member: null or "" clear it; otherwise a string of at most `max` characters once trimmed.
std::optional<std::string> read_text(const json& body, const char* key, std::size_t max, FieldErrors& errors) {
  const json* value = sent(body, key);
  if (value == nullptr) return std::nullopt;
  // The empty string is then assigned by the caller, which clears the field.
  if (value->is_null()) return std::string();
  if (!value->is_string()) {
    errors.push_back({key, "must be a text"});
    return std::nullopt;
  }
  // Trims first and measures in UTF-8 characters, not bytes. With max 4, "  Acme  " passes as
  // "Acme".
  std::string text = trim(value->get_ref<const std::string&>());
  if (utf8_length(text) > max) {
    errors.push_back({key, too_long(max)});
    // A bad member yields nullopt, so the caller leaves the field as it was. The error is already
    // recorded.
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> read_address(const json& body, const char* key, FieldErrors& errors) {
  auto text = read_text(body, key, StudioLimits::url, errors);
  // Empty text (from "" or null) skips the scheme check so that an address can be cleared. A
  // read_text error already gave nullopt, so no second error is added.
  if (text && !text->empty() && !is_http_address(*text)) {
    errors.push_back({key, "must be an http or https address"});
    return std::nullopt;
  }
  return text;
}

// Null gives an empty list, which clears the field. The size limit applies to the raw array before
// trimming and de-duplication. Each bad entry is reported under its own indexed path, and the loop
// continues so that every bad entry is named.
std::vector<std::string> checked_list(const json& value, const std::string& field, FieldErrors& errors) {
  std::vector<std::string> list;
  if (value.is_null()) return list;
  if (!value.is_array()) {
    errors.push_back({field, "must be a list of texts"});
    return list;
  }
  if (value.size() > StudioLimits::list) {
    errors.push_back({field, "at most " + std::to_string(StudioLimits::list) + " entries"});
    return list;
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) {
      errors.push_back({index_path(field, i), "must be a text"});
      continue;
    }
    std::string text = trim(value[i].get_ref<const std::string&>());
    if (utf8_length(text) > StudioLimits::short_text) {
      errors.push_back({index_path(field, i), too_long(StudioLimits::short_text)});
      continue;
    }
    // Blank entries and repeats are dropped silently, and first occurrences keep their order. For
    // example, [" Unity ", "Unity", ""] becomes ["Unity"].
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
  }
  return list;
}

std::optional<std::vector<std::string>> read_list(const json& body, const char* key, FieldErrors& errors) {
  const json* value = sent(body, key);
  if (value == nullptr) return std::nullopt;
  // Even with entry errors a partial list is returned. apply_studio_body then throws on the
  // recorded errors, so that list is never stored.
  return checked_list(*value, key, errors);
}

std::optional<json> read_culture(const json& body, FieldErrors& errors) {
  const json* value = sent(body, "culture");
  if (value == nullptr) return std::nullopt;
  // Null clears culture to {values: [], workStyle: ""}.
  if (value->is_null()) return normalized_culture(json());
  if (!value->is_object()) {
    errors.push_back({"culture", "must be an object"});
    return std::nullopt;
  }
  // Counting errors before and after tells whether this member added any, without looking at
  // earlier fields' errors.
  const std::size_t before = errors.size();
  // Starts from fresh defaults, so a sent culture object replaces the whole culture. Members it
  // leaves out are cleared, not kept.
  json culture = {{"values", json::array()}, {"workStyle", ""}};
  if (const json* values = sent(*value, "values")) culture["values"] = checked_list(*values, "culture.values", errors);
  for (const char* key : {"workStyle", "environment"}) {
    // Errors are collected apart so that their field can be prefixed, as in "culture" joined with
    // "workStyle".
    FieldErrors inner;
    auto text = read_text(*value, key, StudioLimits::long_text, inner);
    for (auto& e : inner) errors.push_back({join_path("culture", e.field), e.message});
    // Empty texts are not stored. workStyle stays at its "" default and environment stays out of
    // the object.
    if (text && !text->empty()) culture[key] = *text;
  }
  if (errors.size() != before) return std::nullopt;
  return culture;
}

}  // namespace

bool is_http_address(std::string_view text) {
  // Spaces, control bytes and DEL are refused before parsing, so an address with embedded
  // whitespace never reaches curl.
  if (text.empty() || text.size() > StudioLimits::url) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  // The deleter frees the curl handle on every return path below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const std::string name(scheme);
  curl_free(scheme);
  // curl guesses a scheme for "www.example.com"; only an address that says http(s) itself counts.
  const std::string lower = to_lower_ascii(text.substr(0, 8));
  return (name == "http" || name == "https") && (lower.starts_with("http://") || lower.starts_with("https://"));
}

json normalized_culture(const json& value) {
  // values and workStyle are always present. environment appears only when the input carries a
  // usable text.
  json culture = {{"values", json::array()}, {"workStyle", ""}};
  if (!value.is_object()) return culture;
  culture["values"] = text_list_member(value, "values");
  if (auto work_style = text_member(value, "workStyle")) culture["workStyle"] = *work_style;
  if (auto environment = text_member(value, "environment")) culture["environment"] = *environment;
  return culture;
}

void apply_studio_body(Studio& studio, const json& body, bool creating) {
  // A non-object body is refused before anything is read.
  if (!body.is_object()) throw rejected_fields({{"studio", "must be an object"}});
  FieldErrors errors;
  // Every change goes into this copy. The caller's studio is replaced only after all members have
  // passed.
  Studio next = studio;

  auto name = read_text(body, "name", StudioLimits::name, errors);
  if (name) next.name = *name;
  // When read_text already reported name, the "required" message is skipped so that name gets one
  // error, not two.
  const bool name_problem = std::any_of(errors.begin(), errors.end(), [](const auto& e) { return e.field == "name"; });
  // An update may leave name absent to keep it. A create may not. An empty name is refused either
  // way, and "   " counts as empty because it trims to "".
  if (!name_problem && ((name && name->empty()) || (creating && !name)))
    errors.push_back({"name", "required, a text of 1 to " + std::to_string(StudioLimits::name) + " characters"});

  // Member pointers let the three address fields share one reading loop.
  struct Address {
    const char* key;
    std::string Studio::*field;
  };
  for (const Address& a : {Address{"logo", &Studio::logo}, Address{"website", &Studio::website},
                           Address{"careersUrl", &Studio::careers_url}})
    if (auto text = read_address(body, a.key, errors)) next.*a.field = *text;

  struct Text {
    const char* key;
    std::string Studio::*field;
    std::size_t max;
  };
  // Each plain text field carries its own length limit into the shared loop.
  for (const Text& t : {Text{"location", &Studio::location, StudioLimits::short_text},
                        Text{"size", &Studio::size, StudioLimits::short_text},
                        Text{"type", &Studio::type, StudioLimits::short_text},
                        Text{"region", &Studio::region, StudioLimits::short_text},
                        Text{"description", &Studio::description, StudioLimits::long_text},
                        Text{"interviewStyle", &Studio::interview_style, StudioLimits::long_text}})
    if (auto text = read_text(body, t.key, t.max, errors)) next.*t.field = *text;

  if (auto category = read_text(body, "category", StudioLimits::short_text, errors)) {
    // The match is exact and case-sensitive, so "indie" is refused while "Indie" is accepted. An
    // empty category clears the field.
    if (category->empty() || std::find(kStudioCategories.begin(), kStudioCategories.end(), *category) !=
                                 kStudioCategories.end())
      next.category = *category;
    else
      errors.push_back({"category", "must be one of AAA, Indie, Mobile, VR/AR, Platform, Esports, International"});
  }

  // Absent keeps the year, null clears it, and anything else must be a whole number within
  // founded_min to founded_max.
  if (const json* founded = sent(body, "founded")) {
    if (founded->is_null()) {
      next.founded.reset();
    } else if (!is_integer_number(*founded) || *founded < StudioLimits::founded_min ||
               *founded > StudioLimits::founded_max) {
      errors.push_back({"founded", "must be a year from 1800 to 2100"});
    } else {
      next.founded = founded->get<std::int64_t>();
    }
  }

  struct List {
    const char* key;
    std::vector<std::string> Studio::*field;
  };
  for (const List& l : {List{"games", &Studio::games}, List{"technologies", &Studio::technologies},
                        List{"commonRoles", &Studio::common_roles}, List{"benefits", &Studio::benefits}})
    if (auto list = read_list(body, l.key, errors)) next.*l.field = std::move(*list);

  // A sent culture object replaces the whole culture (see read_culture).
  if (auto culture = read_culture(body, errors)) next.culture = std::move(*culture);

  // remote_work has three states: true, false, or unknown (reset by null).
  if (const json* remote = sent(body, "remoteWork")) {
    if (remote->is_null()) next.remote_work.reset();
    else if (remote->is_boolean()) next.remote_work = remote->get<bool>();
    else errors.push_back({"remoteWork", "must be true, false or null"});
  }

  // Throws with every collected error at once. `studio` keeps its old values.
  if (!errors.empty()) throw rejected_fields(errors);
  studio = std::move(next);
}

// Example: "Northwind Games, Inc." splits into northwind, games, inc; the suffix is dropped,
// giving "northwind games". A name made only of punctuation gives "", which callers treat as
// having no key.
std::string studio_name_key(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Letters, digits and any non-ASCII byte make words; punctuation ("Inc.", "Games, Ltd") separates them.
    if (std::isalnum(u) || u >= 0x80) {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  while (words.size() > 1 && kCorporateSuffixes.contains(words.back())) words.pop_back();
  std::string key;
  // Words are joined with single spaces, so runs of spaces or punctuation collapse into one
  // separator.
  for (const auto& w : words) key += (key.empty() ? "" : " ") + w;
  return key;
}

ordered_json studio_record(const Studio& s) {
  // ordered_json keeps insertion order, so the client sees keys in the order they are added here.
  ordered_json record = {{"id", s.id}, {"name", s.name}};
  auto optional_text = [&record](const char* key, const std::string& value) {
    if (!value.empty()) record[key] = value;
  };
  optional_text("logo", s.logo);
  optional_text("website", s.website);
  optional_text("careersUrl", s.careers_url);
  // location, size, type, the four lists and culture are always present, even when empty. The
  // optional texts are omitted when empty.
  record["location"] = s.location;
  record["size"] = s.size;
  record["type"] = s.type;
  optional_text("category", s.category);
  if (s.founded) record["founded"] = *s.founded;
  optional_text("description", s.description);
  record["games"] = s.games;
  record["technologies"] = s.technologies;
  record["commonRoles"] = s.common_roles;
  record["benefits"] = s.benefits;
  record["culture"] = ordered_json(normalized_culture(s.culture));
  optional_text("interviewStyle", s.interview_style);
  if (s.remote_work) record["remoteWork"] = *s.remote_work;
  optional_text("region", s.region);
  // enrichment is written only when it is an object. null or any other value leaves the key out.
  if (s.enrichment.is_object()) record["enrichment"] = ordered_json(s.enrichment);
  record["origin"] = s.origin;
  record["createdAt"] = s.created_at;
  record["updatedAt"] = s.updated_at;
  if (!s.last_scraped_at.empty()) record["lastScrapedAt"] = s.last_scraped_at;
  return record;
}

std::string studio_subtitle(const Studio& s) {
  // "AAA" and "Montreal" give "AAA · Montreal". Either one alone is returned as is, and both empty
  // give "".
  if (s.type.empty()) return s.location;
  if (s.location.empty()) return s.type;
  return s.type + " · " + s.location;
}

}  // namespace tully::domain

/*
 * Checks and normalises what a save sends for the portfolio: metadata members, a project's fields,
 * and the links inside both. The readers never throw; each bad member appends its error to the
 * caller's FieldErrors and answers nothing, so a caller can gather every problem of a body before
 * refusing it. Links pass through web_address, which relies on scheme_of and
 * has_unsafe_characters. Project images that are media paths are kept as given and turned into ids
 * with media_id_of_path.
 */
#include "domain/portfolio/record.hpp"

#include <set>

#include "domain/resumes/record.hpp"
#include "domain/chat/session_id.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// media_path builds image paths from this prefix and media_id_of_path strips it, so a path made by
// one reads back to the same id in the other.
constexpr std::string_view kMediaPrefix = "/api/portfolio/media/";
constexpr std::size_t kMetadataTextMax = 200, kBioMax = 10000, kEmailMax = 254;
constexpr std::size_t kSocialMax = 20, kSocialNameMax = 40;

// The scheme of an address ("javascript" of "javascript:alert(1)"), if it starts with one. "host:8080/x" has none:
// a port is digits.
std::optional<std::string> scheme_of(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  // The first character must be a letter and later ones letters, digits, '+', '-' or '.'; anything
  // else, as in "1x:y" or "a b:c", means there is no scheme.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
  }
  const std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//" && !rest.empty() && rest.front() >= '0' && rest.front() <= '9') return std::nullopt;
  return to_lower_ascii(text.substr(0, colon));
}

bool has_unsafe_characters(std::string_view text) {
  // Bytes 0x80 and above pass, so addresses holding non-ASCII text are not refused here; spaces,
  // control bytes, DEL, backslash, quote and angle brackets are.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F || c == '\\' || c == '"' || c == '<' || c == '>') return true;
  return false;
}

bool valid_email(const std::string& address) {
  const std::size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = address.substr(at + 1);
  const std::size_t dot = domain.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < domain.size() && !has_unsafe_characters(address);
}

// A text member: its trimmed value ("" clears), or an error.
std::optional<std::string> read_text(const json& value, const std::string& path, std::size_t max, FieldErrors& errors) {
  // Null reads as a clearing "", not as an error.
  if (value.is_null()) return std::string();
  if (!value.is_string()) {
    errors.push_back({path, "must be a text"});
    return std::nullopt;
  }
  // Control characters are stripped before trimming, and the limit is counted in code points on
  // the result, so surrounding spaces do not count against max.
  std::string text = trim(strip_control_characters(value.get_ref<const std::string&>()));
  if (utf8_length(text) > max) {
    errors.push_back({path, "must be at most " + std::to_string(max) + " characters"});
    return std::nullopt;
  }
  return text;
}

// A link member: "" when cleared, the stored address, or an error naming the field.
std::optional<std::string> read_link(const json& value, const std::string& path, FieldErrors& errors) {
  auto text = read_text(value, path, kWebAddressMax, errors);
  // Passes on both an error (already recorded) and a clearing "", so only non-empty text is
  // checked as an address.
  if (!text || text->empty()) return text;
  auto address = web_address(*text);
  // On failure the nullopt from web_address is answered together with the error, so the caller
  // leaves its stored link unchanged.
  if (!address) errors.push_back({path, "must be an http or https address"});
  return address;
}

std::optional<std::vector<std::string>> read_list(const json& value, const std::string& path, FieldErrors& errors) {
  std::vector<std::string> items;
  if (value.is_null()) return items;
  if (!value.is_array()) {
    errors.push_back({path, "must be a list of texts"});
    return std::nullopt;
  }
  std::set<std::string> seen;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read_text(value[i], index_path(path, i), kProjectListItemMax, errors);
    // The first bad item abandons the whole list with its one error, leaving the caller's list as
    // it was.
    if (!item) return std::nullopt;
    // Blank entries are dropped, and so are repeats that differ only in letter case.
    if (item->empty() || !seen.insert(to_lower_ascii(*item)).second) continue;
    items.push_back(std::move(*item));
  }
  // The limit counts the entries kept after blanks and repeats are dropped: 31 sent with one blank
  // among them gives 30 and passes.
  if (items.size() > kProjectListMax) {
    errors.push_back({path, "at most " + std::to_string(kProjectListMax) + " entries"});
    return std::nullopt;
  }
  return items;
}

void read_required(const json& body, const char* key, std::size_t min, std::size_t max, std::string& out,
                   FieldErrors& errors) {
  const json* value = member(body, key);
  // Unlike read_text, an absent or null member is an error here.
  if (value == nullptr || !value->is_string()) {
    errors.push_back({key, "required"});
    return;
  }
  std::string text = trim(strip_control_characters(value->get_ref<const std::string&>()));
  const std::size_t length = utf8_length(text);
  // On error `out` keeps what it held.
  if (length < min || length > max) {
    errors.push_back({key, "must be " + std::to_string(min) + " to " + std::to_string(max) + " characters"});
    return;
  }
  out = std::move(text);
}

}  // namespace

std::optional<std::string> web_address(std::string_view text) {
  // A leading '/' is refused outright, so a site-relative path such as a media path is never read
  // as an address.
  if (text.empty() || text.size() > kWebAddressMax || has_unsafe_characters(text) || text.front() == '/')
    return std::nullopt;
  std::string address(text);
  if (auto scheme = scheme_of(text)) {
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    if (address.compare(scheme->size(), 3, "://") != 0) return std::nullopt;
  } else {
    address = "https://" + address;
  }
  const std::size_t host_start = address.find("://") + 3;
  const std::size_t host_end = address.find_first_of("/?#", host_start);
  const std::string host = address.substr(host_start, host_end == std::string::npos ? std::string::npos
                                                                                     : host_end - host_start);
  // No host, or credentials in the address ("user:pass@host"): neither belongs in a shared portfolio.
  if (host.empty() || host.find('@') != std::string::npos) return std::nullopt;
  return address;
}

json merge_metadata(const json& stored, const json& sent, FieldErrors& errors) {
  // A stored value that is not an object, such as text that failed to parse, starts the merge from
  // {}.
  json merged = stored.is_object() ? stored : json::object();
  struct TextRule {
    const char* key;
    std::size_t max;
  };
  for (const TextRule rule : {TextRule{"author", kMetadataTextMax}, TextRule{"title", kMetadataTextMax},
                              TextRule{"description", kBioMax}, TextRule{"bio", kBioMax}}) {
    const json* value = member(sent, rule.key);
    // Only members present in `sent` change anything; a bad one records its error and keeps the
    // stored value.
    if (value == nullptr) continue;
    auto text = read_text(*value, std::string("metadata.") + rule.key, rule.max, errors);
    if (!text) continue;
    if (text->empty()) merged.erase(rule.key); else merged[rule.key] = *text;
  }
  if (const json* value = member(sent, "email")) {
    auto text = read_text(*value, "metadata.email", kEmailMax, errors);
    // Only non-empty text is checked for the address shape; "" clears the member, and a member
    // that is not text has already recorded its error.
    if (text && !text->empty() && !valid_email(*text)) {
      errors.push_back({"metadata.email", "must be a valid e-mail address"});
    } else if (text) {
      if (text->empty()) merged.erase("email"); else merged["email"] = *text;
    }
  }
  if (const json* value = member(sent, "website")) {
    auto address = read_link(*value, "metadata.website", errors);
    if (address) {
      if (address->empty()) merged.erase("website"); else merged["website"] = *address;
    }
  }
  if (const json* value = member(sent, "social")) {
    if (value->is_null()) {
      merged.erase("social");
    } else if (!value->is_object() || value->size() > kSocialMax) {
      errors.push_back({"metadata.social", "must be an object of at most " + std::to_string(kSocialMax) + " texts"});
    } else {
      json social = json::object();
      for (const auto& [name, link] : value->items()) {
        const std::string path = "metadata.social." + name;
        if (utf8_length(name) > kSocialNameMax || !is_valid_utf8(name)) {
          errors.push_back({"metadata.social", "names must be at most " + std::to_string(kSocialNameMax) +
                                                   " characters"});
          continue;
        }
        // Social links are only read as text here; they are not passed through web_address.
        auto text = read_text(link, path, kWebAddressMax, errors);
        // Empty links drop their name; when none remain the member is removed rather than stored
        // as {}.
        if (text && !text->empty()) social[name] = *text;
      }
      if (social.empty()) merged.erase("social"); else merged["social"] = std::move(social);
    }
  }
  return merged;
}

void read_project_fields(const json& body, ProjectFields& fields, FieldErrors& errors) {
  read_required(body, "title", kProjectTitleMin, kProjectTitleMax, fields.title, errors);
  read_required(body, "description", kProjectDescriptionMin, kProjectDescriptionMax, fields.description, errors);
  // A default json is null, so a dialog field missing from the body reads as null and clears the
  // stored value.
  const json absent;
  auto sent = [&](const char* key) -> const json& {
    const json* value = member(body, key);
    return value == nullptr ? absent : *value;
  };
  if (auto list = read_list(sent("technologies"), "technologies", errors)) fields.technologies = std::move(*list);
  const json& featured = sent("featured");
  // Absent or null reads as false.
  if (featured.is_null() || featured.is_boolean()) fields.featured = featured.is_boolean() && featured.get<bool>();
  else errors.push_back({"featured", "must be true or false"});
  if (auto image = read_text(sent("image"), "image", kWebAddressMax, errors)) {
    // A media path is kept exactly as sent; the store checks that its upload exists. Anything else
    // must pass web_address and is stored in its normalised form.
    if (image->empty() || media_id_of_path(*image)) {
      fields.image = *image;
    } else if (auto address = web_address(*image)) {
      fields.image = *address;
    } else {
      errors.push_back({"image", "use an http(s) address or upload an image"});
    }
  }
  if (auto link = read_link(sent("liveUrl"), "liveUrl", errors)) fields.live_url = *link;
  // The fields the builder's dialog does not show are kept unless sent.
  if (const json* value = member(body, "githubUrl"))
    if (auto link = read_link(*value, "githubUrl", errors)) fields.github_url = *link;
  if (const json* value = member(body, "role"))
    if (auto text = read_text(*value, "role", kMetadataTextMax, errors)) fields.role = *text;
  // Each of these lists is replaced only when the body names it.
  for (auto [key, list] : {std::pair{"tags", &fields.tags}, std::pair{"platforms", &fields.platforms},
                           std::pair{"engines", &fields.engines}})
    if (const json* value = member(body, key))
      if (auto read = read_list(*value, key, errors)) *list = std::move(*read);
}

std::optional<std::string> media_id_of_path(std::string_view image) {
  // The prefix must match exactly, and the whole rest must pass is_uuid.
  if (image.substr(0, kMediaPrefix.size()) != kMediaPrefix) return std::nullopt;
  std::string id(image.substr(kMediaPrefix.size()));
  if (!is_uuid(id)) return std::nullopt;
  return id;
}

std::string media_path(std::string_view media_id) { return std::string(kMediaPrefix) + std::string(media_id); }

}  // namespace tully::domain

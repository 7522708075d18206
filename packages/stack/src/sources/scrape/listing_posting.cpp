/*
 * Turns one runner listing object into a RawPosting for the jobs ingest and a DiscoveredStudio for
 * the directory. Each member is read only when it is a string and is cut to a cap from
 * ScrapedTextLimits. cut counts characters by UTF-8 lead bytes, text_of applies it to one member,
 * and http_url keeps only http(s) addresses that fit the URL cap whole.
 */
#include "sources/scrape/listing_posting.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace tully::sources {

using nlohmann::json;
using Limits = ScrapedTextLimits;

namespace {

// The first `limit` characters of a text (whole UTF-8 sequences).
std::string cut(const std::string& text, std::size_t limit) {
  // A text of at most `limit` bytes cannot hold more than `limit` characters, so it is returned
  // unchanged.
  if (text.size() <= limit) return text;
  std::size_t end = 0, chars = 0;
  while (end < text.size() && chars < limit) {
    const auto lead = static_cast<unsigned char>(text[end]);
    // Steps over one sequence per character, sized by its lead byte; a stray continuation byte
    // counts as one character. E.g. "héllo" with limit 2: "h" moves end to 1, "é" (lead 0xC3)
    // moves it to 3, giving "hé".
    end += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    ++chars;
  }
  // The min guards a final lead byte whose sequence would run past the text's end.
  return text.substr(0, std::min(end, text.size()));
}

// The member as text cut to `limit` characters, or "" when absent or not text.
std::string text_of(const json& object, const char* key, std::size_t limit) {
  auto it = object.find(key);
  return it == object.end() || !it->is_string() ? "" : cut(it->get_ref<const std::string&>(), limit);
}

std::string http_url(const json& object, const char* key) {
  // Reads one character past the cap so an overlong URL is detected and rejected instead of cut
  // into a different address.
  std::string url = text_of(object, key, Limits::url + 1);
  if (url.size() > Limits::url) return "";
  return url.starts_with("https://") || url.starts_with("http://") ? url : "";
}

}  // namespace

std::optional<domain::RawPosting> raw_posting_from(const json& posting) {
  if (!posting.is_object()) return std::nullopt;
  domain::RawPosting raw;
  raw.title = text_of(posting, "title", Limits::title);
  if (is_blank(raw.title)) return std::nullopt;
  raw.external_id = text_of(posting, "externalId", Limits::entry);
  raw.company = text_of(posting, "company", Limits::name);
  raw.location = text_of(posting, "location", Limits::name);
  raw.url = http_url(posting, "url");
  raw.apply_url = http_url(posting, "applyUrl");
  // Most pages give a listing no id of its own; its address is the stable one the ingest can key it by.
  if (is_blank(raw.external_id)) raw.external_id = cut(raw.url.empty() ? raw.apply_url : raw.url, 300);
  raw.description_html = text_of(posting, "descriptionHtml", Limits::description);
  // postedAt and workplaceType are kept as raw text, capped at 64 characters and not parsed.
  raw.posted_at = text_of(posting, "postedAt", 64);
  raw.workplace_type = text_of(posting, "workplaceType", 64);
  raw.commitment = text_of(posting, "commitment", Limits::entry);
  raw.salary_text = text_of(posting, "salaryText", Limits::entry);
  if (auto it = posting.find("departments"); it != posting.end() && it->is_array()) {
    for (const auto& entry : *it) {
      // At most Limits::list departments are kept; non-string and blank entries are skipped
      // without using a slot.
      if (raw.departments.size() == Limits::list) break;
      if (entry.is_string() && !is_blank(entry.get_ref<const std::string&>()))
        raw.departments.push_back(cut(entry.get_ref<const std::string&>(), Limits::entry));
    }
  }
  // hiringOrganization.name is used only when the listing's own company text is blank.
  if (is_blank(raw.company)) {
    if (auto org = posting.find("hiringOrganization"); org != posting.end() && org->is_object())
      raw.company = text_of(*org, "name", Limits::name);
  }
  return raw;
}

// Name, website and logo come from hiringOrganization; only the name falls back to the company
// text, so a studio found that way has no website or logo.
std::optional<domain::DiscoveredStudio> discovered_studio_from(const json& posting) {
  if (!posting.is_object()) return std::nullopt;
  domain::DiscoveredStudio found;
  if (auto org = posting.find("hiringOrganization"); org != posting.end() && org->is_object()) {
    found.name = text_of(*org, "name", Limits::name);
    found.website = http_url(*org, "website");
    found.logo = http_url(*org, "logo");
  }
  if (is_blank(found.name)) found.name = text_of(posting, "company", Limits::name);
  if (is_blank(found.name)) return std::nullopt;
  // Only the exact lowercase "remote" marks the studio remote.
  found.remote = text_of(posting, "workplaceType", 64) == "remote";
  return found;
}

}  // namespace tully::sources

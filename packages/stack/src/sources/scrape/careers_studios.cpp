/*
 * Chooses which studios a careers-page run visits, derives applicant-tracking host patterns from
 * the settings, and writes back what a visit found. studios_to_visit keeps the studios that have a
 * careers URL or a website and orders them by last scrape time. applicant_tracking_hosts walks the
 * nested settings down to the board templates and reduces each template URL to its last two host
 * labels. record_careers_visit merges the found technologies and roles through merge_into inside
 * one transaction and always stamps the scrape time.
 */
#include "sources/scrape/careers_studios.hpp"

#include <algorithm>

#include "domain/studios/store.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::sources {

using nlohmann::json;

namespace {

std::string host_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  return to_lower_ascii(url.substr(0, url.find(':')));
}

// Appends each non-blank entry of `found` that the list lacks, keeping the list's existing order,
// until the list holds StudioLimits::list entries. A duplicate inside `found` is caught because
// the list is searched after each push. Answers whether anything was appended.
bool merge_into(std::vector<std::string>& list, const std::vector<std::string>& found) {
  bool changed = false;
  for (const auto& entry : found) {
    if (list.size() >= domain::StudioLimits::list) break;
    if (is_blank(entry) || std::find(list.begin(), list.end(), entry) != list.end()) continue;
    list.push_back(entry);
    changed = true;
  }
  return changed;
}

}  // namespace

std::vector<CareersStudio> studios_to_visit(store::Database& db, std::size_t limit) {
  std::vector<domain::Studio> studios = domain::list_studios(db);
  // A studio with neither address gives the runner nothing to open.
  std::erase_if(studios, [](const domain::Studio& s) { return s.careers_url.empty() && s.website.empty(); });
  // ISO timestamps sort as text; a studio never scraped ("") comes first.
  std::stable_sort(studios.begin(), studios.end(), [](const auto& a, const auto& b) {
    return a.last_scraped_at < b.last_scraped_at;
  });
  std::vector<CareersStudio> out;
  for (const auto& s : studios) {
    // The size check comes before the push, so a limit of 0 returns an empty list.
    if (out.size() == limit) break;
    out.push_back({s.id, s.name, s.website, s.careers_url});
  }
  return out;
}

std::vector<std::string> applicant_tracking_hosts(const json& settings) {
  std::vector<std::string> hosts;
  const json* templates = &settings;
  // Descends automationSettings → jobProviders → companyBoardApiTemplates; a missing level or a
  // non-object at any level returns the empty list.
  for (const char* key : {"automationSettings", "jobProviders", "companyBoardApiTemplates"}) {
    if (!templates->is_object() || !templates->contains(key)) return hosts;
    templates = &(*templates)[key];
  }
  if (!templates->is_object()) return hosts;
  for (const auto& [type, url] : templates->items()) {
    // Each kept domain adds two entries, so at most 25 domains fit under the cap of 50; non-string
    // template values are skipped.
    if (!url.is_string() || hosts.size() >= 50) continue;
    std::string host = host_of(url.get_ref<const std::string&>());
    // 8 is the length of "{token}.".
    if (host.starts_with("{token}.")) host.erase(0, 8);
    // The board's own domain: "boards-api.greenhouse.io" → any host under "greenhouse.io".
    auto last_dot = host.rfind('.');
    // Finds the dot before the last one so only the last two labels remain; the last_dot == 0
    // guard keeps last_dot - 1 from wrapping around. A host with a single dot, like "lever.co", is
    // left as is.
    auto second_dot = last_dot == std::string::npos || last_dot == 0 ? std::string::npos : host.rfind('.', last_dot - 1);
    if (second_dot != std::string::npos) host.erase(0, second_dot + 1);
    // Drops a host that still holds a placeholder, or one without a dot, such as the "" host_of
    // gives for a URL without a scheme.
    if (host.find('{') != std::string::npos || host.find('.') == std::string::npos) continue;
    // Each domain is added once, as the wildcard "*.greenhouse.io" followed by the bare
    // "greenhouse.io".
    if (std::find(hosts.begin(), hosts.end(), "*." + host) == hosts.end()) {
      hosts.push_back("*." + host);
      hosts.push_back(host);
    }
  }
  return hosts;
}

bool record_careers_visit(store::Database& db, std::string_view studio_id, const std::vector<std::string>& technologies,
                          const std::vector<std::string>& roles, bool remote) {
  // The lookup, the merges and the save run inside one db.transaction; its result is the lambda's
  // answer.
  return db.transaction([&] {
    auto studio = domain::find_studio(db, studio_id);
    if (!studio) return false;
    bool changed = merge_into(studio->technologies, technologies);
    changed |= merge_into(studio->common_roles, roles);
    // Anything other than true becomes true; a visit with no remote posting leaves the field
    // untouched.
    if (remote && studio->remote_work != true) {
      studio->remote_work = true;
      changed = true;
    }
    // The studio is saved with a new last_scraped_at even when nothing else changed, which moves
    // it to the back of studios_to_visit's order; updated_at moves only on a real change.
    studio->last_scraped_at = iso_now();
    if (changed) studio->updated_at = studio->last_scraped_at;
    domain::save_studio(db, *studio);
    return changed;
  });
}

}  // namespace tully::sources

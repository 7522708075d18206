/*
 * Builds the list of job sources one refresh will read from the jobProviders settings object. Each
 * row holds either a ready reader, or a failed or skipped status with a reason naming the
 * setting's path. Greenhouse boards come first, then Lever companies, both built from their own
 * base URL. Company boards come last, their URL taken from a per-type template with the
 * percent-encoded token put in place of {token}. Disabled or non-object entries get no row at all.
 */
#include "sources/company_boards.hpp"

#include <algorithm>

#include "sources/greenhouse.hpp"
#include "sources/lever.hpp"
#include "util/text.hpp"

namespace tully::sources {
namespace {

using nlohmann::json;

constexpr std::string_view kPath = "automationSettings.jobProviders.";

bool is_web_url(const std::string& url) {
  const std::string lower = to_lower_ascii(url);
  return (lower.starts_with("http://") || lower.starts_with("https://")) && url.size() > 8 &&
         std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// A row with a null reader: the status and reason stand in place of a fetch.
PlannedSource refused(std::string source, std::string key, std::string company, std::string status,
                      std::string reason) {
  return {std::move(source), std::move(key), std::move(company), nullptr, std::move(status), std::move(reason)};
}

std::string text(const json& record, const char* key) {
  // Members that are missing or not strings read as empty, and strings are trimmed, so a board
  // name of only spaces counts as blank.
  return record.contains(key) && record[key].is_string() ? trim(record[key].get<std::string>()) : "";
}

long whole(const json& record, const char* key, long fallback) {
  // Any JSON number is accepted and converted to long; anything else gives the fallback.
  return record.contains(key) && record[key].is_number() ? record[key].get<long>() : fallback;
}

}  // namespace

std::vector<PlannedSource> plan_job_sources(const json& providers) {
  std::vector<PlannedSource> plan;
  // Defaults when a setting is absent or not a number: 5000 ms time-out, 5 pages for each board
  // API and 50 postings per company board.
  const long timeout = whole(providers, "providerTimeoutMs", 5000);
  const std::string greenhouse_base = text(providers, "greenhouseApiBaseUrl");
  const std::string lever_base = text(providers, "leverApiBaseUrl");
  const long greenhouse_pages = whole(providers, "greenhouseMaxPages", 5);
  const long lever_pages = whole(providers, "leverMaxPages", 5);
  const long board_limit = whole(providers, "companyBoardResultLimit", 50);

  // A missing or non-array list reads as an empty array, so its loop does nothing.
  auto list = [&](const char* key) { return providers.contains(key) && providers[key].is_array() ? providers[key] : json::array(); };

  const json greenhouse = list("greenhouseBoards");
  for (std::size_t i = 0; i < greenhouse.size(); ++i) {
    const json& b = greenhouse[i];
    if (!b.is_object() || !b.value("enabled", false)) continue;
    const std::string board = text(b, "board"), company = text(b, "company");
    const std::string path = std::string(kPath) + "greenhouseBoards[" + std::to_string(i) + "]";
    // A blank board is reported before the base URL is checked. A bad shared base URL fails every
    // enabled board with the same reason. Greenhouse's limit is pages times 100, so the default 5
    // pages allows 500 postings.
    if (board.empty()) plan.push_back(refused("greenhouse", board, company, "failed", path + ".board is blank."));
    else if (!is_web_url(greenhouse_base))
      plan.push_back(refused("greenhouse", board, company, "failed",
                             std::string(kPath) + "greenhouseApiBaseUrl is not an http(s) URL."));
    else
      plan.push_back({"greenhouse", board, company,
                      std::make_unique<GreenhouseReader>(greenhouse_board_url(greenhouse_base, board), board,
                                                         static_cast<std::size_t>(greenhouse_pages * 100), timeout),
                      "", ""});
  }

  const json lever = list("leverCompanies");
  for (std::size_t i = 0; i < lever.size(); ++i) {
    const json& c = lever[i];
    if (!c.is_object() || !c.value("enabled", false)) continue;
    const std::string slug = text(c, "slug"), company = text(c, "company");
    const std::string path = std::string(kPath) + "leverCompanies[" + std::to_string(i) + "]";
    // Lever rows get both a page limit and a posting limit of pages times the page size, so 5
    // pages means at most 500 postings.
    if (slug.empty()) plan.push_back(refused("lever", slug, company, "failed", path + ".slug is blank."));
    else if (!is_web_url(lever_base))
      plan.push_back(refused("lever", slug, company, "failed",
                             std::string(kPath) + "leverApiBaseUrl is not an http(s) URL."));
    else
      plan.push_back({"lever", slug, company,
                      std::make_unique<LeverReader>(lever_postings_url(lever_base, slug), slug,
                                                    static_cast<int>(lever_pages),
                                                    static_cast<std::size_t>(lever_pages * kLeverPageSize), timeout),
                      "", ""});
  }

  // Company boards by descending priority (the list order among equals).
  const json boards = list("companyBoards");
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < boards.size(); ++i)
    if (boards[i].is_object() && boards[i].value("enabled", false)) order.push_back(i);
  // The stable sort keeps list order among equal priorities. A missing priority counts as 0, so it
  // sorts after positive ones and before negative ones.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return whole(boards[a], "priority", 0) > whole(boards[b], "priority", 0);
  });
  const json templates = providers.value("companyBoardApiTemplates", json::object());
  for (std::size_t i : order) {
    const json& b = boards[i];
    const std::string type = text(b, "type"), token = text(b, "token"), name = text(b, "name");
    const std::string path = std::string(kPath) + "companyBoards[" + std::to_string(i) + "]";
    // Unsupported types are skipped before their token is checked, so they never fail on a blank
    // token.
    if (type != "greenhouse" && type != "lever") {
      plan.push_back(refused(type, token, name, "skipped", "Board type " + type + " is not supported yet."));
      continue;
    }
    const std::string url_template = text(templates, type.c_str());
    const auto slot = url_template.find("{token}");
    if (token.empty()) {
      plan.push_back(refused(type, token, name, "failed", path + ".token is blank."));
    } else if (slot == std::string::npos) {
      plan.push_back(refused(type, token, name, "failed",
                             std::string(kPath) + "companyBoardApiTemplates." + type + " has no {token}."));
    } else {
      const std::string url = url_template.substr(0, slot) + percent_encode(token) + url_template.substr(slot + 7);
      // The scheme check runs on the filled URL, so it is reached only for a non-blank token and a
      // template that holds {token}.
      if (!is_web_url(url)) {
        plan.push_back(refused(type, token, name, "failed",
                               std::string(kPath) + "companyBoardApiTemplates." + type + " is not an http(s) URL."));
      } else if (type == "greenhouse") {
        plan.push_back({type, token, name,
                        std::make_unique<GreenhouseReader>(url, token, static_cast<std::size_t>(board_limit), timeout),
                        "", ""});
      } else {
        // Lever pages round up: a limit of 50 reads one page of 100, and 150 reads two. The
        // posting limit still stops at 50 or 150.
        const int pages = static_cast<int>((board_limit + kLeverPageSize - 1) / kLeverPageSize);
        plan.push_back({type, token, name,
                        std::make_unique<LeverReader>(url, token, pages, static_cast<std::size_t>(board_limit), timeout),
                        "", ""});
      }
    }
  }
  return plan;
}

}  // namespace tully::sources

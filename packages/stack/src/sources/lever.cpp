/*
 * Reads a Lever company's postings page by page and maps each posting object into a raw posting,
 * with its categories, lists, salary and creation time. next_url builds the page URL from
 * pages_read_. accept decides after each page whether another is needed, and sets done_ to stop.
 * fetch_all alternates the two calls, so each URL reflects the pages read so far.
 */
#include "sources/lever.hpp"

#include <chrono>
#include <cmath>

#include "util/html_text.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::sources {
namespace {

using nlohmann::json;

// A list's content is markup of <li> items: each item's text, without the bullet the text writer puts first.
std::vector<std::string> list_items(const std::string& html) {
  std::vector<std::string> items;
  const std::string text = html_to_text(html).text;
  std::size_t start = 0;
  // The loop runs while start ≤ size, so a last line without a newline is still read; empty lines
  // are dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(std::string_view(text).substr(start, end - start));
    // The bullet is removed only where it starts a trimmed line.
    if (line.rfind("\u2022 ", 0) == 0) line = line.substr(std::string("\u2022 ").size());
    if (!line.empty()) items.push_back(std::move(line));
    start = end + 1;
  }
  return items;
}

std::optional<domain::SalaryRange> salary_of(const json& job) {
  if (!job.contains("salaryRange") || !job["salaryRange"].is_object()) return std::nullopt;
  const json& range = job["salaryRange"];
  // Both min and max must be numbers, or the posting has no structured salary.
  if (!range.contains("min") || !range["min"].is_number() || !range.contains("max") || !range["max"].is_number())
    return std::nullopt;
  domain::SalaryRange salary{range["min"].get<double>(), range["max"].get<double>(), text_of(range, "currency"), ""};
  const std::string interval = text_of(range, "interval");
  // An unknown or missing interval leaves the frequency empty.
  if (interval == "per-year-salary") salary.frequency = "yearly";
  else if (interval == "per-month-salary") salary.frequency = "monthly";
  else if (interval == "per-hour-wage") salary.frequency = "hourly";
  return salary;
}

domain::RawPosting posting_of(const json& job) {
  domain::RawPosting p;
  p.external_id = text_of(job, "id");
  p.title = text_of(job, "text");
  // A missing or non-object categories member reads as an empty object, so location, commitment
  // and departments stay empty.
  const json categories = job.contains("categories") && job["categories"].is_object() ? job["categories"] : json::object();
  p.location = text_of(categories, "location");
  p.commitment = text_of(categories, "commitment");
  for (const char* key : {"department", "team"})
    if (auto name = text_of(categories, key); !name.empty()) p.departments.push_back(name);
  p.workplace_type = text_of(job, "workplaceType");
  p.description_html = text_of(job, "description");
  if (job.contains("lists") && job["lists"].is_array())
    for (const auto& list : job["lists"])
      if (list.is_object()) p.lists.push_back({text_of(list, "text"), list_items(text_of(list, "content"))});
  // The additional markup is appended after the description, so it is read as part of it.
  if (auto additional = text_of(job, "additional"); !additional.empty()) p.description_html += additional;
  p.url = text_of(job, "hostedUrl");
  p.apply_url = text_of(job, "applyUrl");
  if (job.contains("createdAt") && job["createdAt"].is_number()) {
    const double millis = job["createdAt"].get<double>();
    // A non-finite, zero or negative value, or one at or above the bound, leaves posted_at empty.
    if (std::isfinite(millis) && millis > 0 && millis < 253402300800000.0)
      p.posted_at = iso_time(std::chrono::system_clock::time_point(
          std::chrono::milliseconds(static_cast<long long>(millis))));
  }
  p.salary = salary_of(job);
  // Free-text salary is kept only when no structured range was read.
  if (!p.salary) p.salary_text = text_of(job, "salaryDescriptionPlain");
  return p;
}

}  // namespace

std::string lever_postings_url(const std::string& base, const std::string& company) {
  std::string root = base;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/v0/postings/" + percent_encode(company) + "?mode=json";
}

LeverReader::LeverReader(std::string list_url, std::string token, int max_pages, std::size_t max_postings,
                         long timeout_ms)
    : BoardReader(std::move(token), timeout_ms),
      list_url_(std::move(list_url)),
      max_pages_(max_pages),
      max_postings_(max_postings) {}

std::optional<std::string> LeverReader::next_url() {
  if (done_) return std::nullopt;
  // After two pages, a URL ending in ?mode=json gets &skip=200&limit=100.
  const char separator = list_url_.find('?') == std::string::npos ? '?' : '&';
  return list_url_ + separator + "skip=" + std::to_string(pages_read_ * kLeverPageSize) +
         "&limit=" + std::to_string(kLeverPageSize);
}

void LeverReader::accept(const FetchAnswer& answer) {
  auto parsed = read_answer(answer);
  // A failed answer ends the reader, and fail has already cleared the postings from earlier pages.
  if (!parsed) {
    done_ = true;
    return;
  }
  if (!parsed->is_array()) {
    fail("The job board's answer is not a job list.");
    done_ = true;
    return;
  }
  ++pages_read_;
  // fetched counts every array entry, including non-objects that are then skipped.
  outcome.fetched += static_cast<int>(parsed->size());
  for (const auto& job : *parsed) {
    if (!job.is_object()) continue;
    // Reaching the posting limit with objects still left on the page stops at once and marks the
    // outcome truncated.
    if (outcome.postings.size() == max_postings_) {
      outcome.status = "truncated";
      done_ = true;
      return;
    }
    outcome.postings.push_back(posting_of(job));
  }
  // A page shorter than 100 ends the reader with its status unchanged. A full page that hits the
  // page or posting limit marks truncated, since more postings may exist.
  if (parsed->size() < static_cast<std::size_t>(kLeverPageSize)) {
    done_ = true;  // a short page: everything has been read
  } else if (pages_read_ >= max_pages_ || outcome.postings.size() >= max_postings_) {
    outcome.status = "truncated";  // there may be more than the limits let us read
    done_ = true;
  }
}

}  // namespace tully::sources

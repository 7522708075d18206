/*
 * Reads a Greenhouse board in one request and turns each job object into a raw posting. When there
 * are more jobs than the limit, only the newest are kept. next_url hands out the URL once, and
 * accept does all the work on that single answer.
 */
#include "sources/greenhouse.hpp"

#include <algorithm>

#include "util/html_text.hpp"
#include "util/time.hpp"

namespace tully::sources {
namespace {

using nlohmann::json;

std::vector<std::string> names(const json& job, const char* key) {
  std::vector<std::string> out;
  // Collects the non-empty name of each array entry; entries without a name are dropped.
  if (!job.contains(key) || !job[key].is_array()) return out;
  for (const auto& item : job[key])
    if (auto name = text_of(item, "name"); !name.empty()) out.push_back(name);
  return out;
}

domain::RawPosting posting_of(const json& job) {
  domain::RawPosting p;
  p.external_id = text_of(job, "id");
  p.title = text_of(job, "title");
  if (job.contains("location")) p.location = text_of(job["location"], "name");
  const auto offices = names(job, "offices");
  // Offices fill in the location only when location.name is missing or empty.
  if (p.location.empty() && !offices.empty()) p.location = offices.front();
  // The content is escaped markup: undo the escaping, then the markup is read like any other.
  p.description_html = decode_html_entities(text_of(job, "content"));
  p.url = text_of(job, "absolute_url");
  p.posted_at = text_of(job, "first_published");
  // posted_at keeps the board's own text unnormalized; updated_at is used only when
  // first_published is absent or empty.
  if (p.posted_at.empty()) p.posted_at = text_of(job, "updated_at");
  p.departments = names(job, "departments");
  return p;
}

}  // namespace

std::string greenhouse_board_url(const std::string& base, const std::string& board) {
  std::string root = base;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/v1/boards/" + percent_encode(board) + "/jobs?content=true";
}

GreenhouseReader::GreenhouseReader(std::string url, std::string token, std::size_t limit, long timeout_ms)
    : BoardReader(std::move(token), timeout_ms), url_(std::move(url)), limit_(limit) {}

std::optional<std::string> GreenhouseReader::next_url() {
  // A second call answers nothing, which is how fetch_all learns the reader is finished.
  if (asked_) return std::nullopt;
  asked_ = true;
  return url_;
}

void GreenhouseReader::accept(const FetchAnswer& answer) {
  auto parsed = read_answer(answer);
  if (!parsed) return;
  if (!parsed->is_object() || !parsed->contains("jobs") || !(*parsed)["jobs"].is_array()) {
    fail("The job board's answer is not a job list.");
    return;
  }
  std::vector<const json*> jobs;
  for (const auto& job : (*parsed)["jobs"])
    if (job.is_object()) jobs.push_back(&job);
  // fetched counts only object entries, before any cut.
  outcome.fetched = static_cast<int>(jobs.size());
  if (jobs.size() > limit_) {
    // Newest first, so a cut keeps the freshest postings.
    auto posted = [](const json* job) {
      // Normalized times compare as text. A job with neither time gets an empty key, which sorts
      // after every dated job.
      auto at = normalize_iso_time(text_of(*job, "first_published"));
      if (!at) at = normalize_iso_time(text_of(*job, "updated_at"));
      return at.value_or("");
    };
    std::stable_sort(jobs.begin(), jobs.end(), [&](const json* a, const json* b) { return posted(a) > posted(b); });
    jobs.resize(limit_);
    // A board with exactly the limit stays ok; only a board with more jobs than the limit is
    // truncated.
    outcome.status = "truncated";
  }
  for (const json* job : jobs) outcome.postings.push_back(posting_of(*job));
}

}  // namespace tully::sources

// What every job-board reader shares: the outcome it builds (status, reason, postings) and the readable reason for
// an answer that is not a usable one. A reason never carries the answer's body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/jobs/ingest.hpp"
#include "sources/job_fetch.hpp"

namespace tully::sources {

struct BoardOutcome {
  std::string status = "ok";  // ok, truncated, failed, skipped
  std::string reason;
  std::vector<domain::RawPosting> postings;
  int fetched = 0;
};

class BoardReader : public SourceReader {
 public:
  BoardOutcome outcome;

 protected:
  BoardReader(std::string token, long timeout_ms) : token_(std::move(token)), timeout_ms_(timeout_ms) {}
  // The parsed JSON of a good answer; otherwise marks the outcome failed with its reason and answers nothing.
  std::optional<nlohmann::json> read_answer(const FetchAnswer& answer);
  void fail(std::string reason);

  std::string token_;
  long timeout_ms_;
};

// Every byte but unreserved characters as %XX: a token is one path segment, whatever the user typed.
std::string percent_encode(const std::string& text);

// A member as text: strings as they are, numbers written out (boards send ids as either), else empty.
std::string text_of(const nlohmann::json& record, const char* key);

}  // namespace tully::sources

/*
 * Turns one fetched answer into parsed JSON, or into a failed outcome with a readable reason. It
 * also holds two helpers the board readers share: percent-encoding a path segment and reading a
 * JSON member as text. Each failure reason is a fixed sentence or is built from the status code,
 * the token or the time-out, and none is built from the body.
 */
#include "sources/board_reader.hpp"

#include <cctype>
#include <variant>

#include "http/json_reader.hpp"

namespace tully::sources {

// Clearing the postings means a failed outcome never reports postings gathered from earlier pages.
void BoardReader::fail(std::string reason) {
  outcome.status = "failed";
  outcome.reason = std::move(reason);
  outcome.postings.clear();
}

std::optional<nlohmann::json> BoardReader::read_answer(const FetchAnswer& answer) {
  using Failure = FetchAnswer::Failure;
  // Transport failures are handled first, so a time-out or an over-large body reports that cause
  // and not whatever status code was recorded.
  switch (answer.failure) {
    case Failure::timeout:
      fail("No answer within " + std::to_string(timeout_ms_) + " ms (providerTimeoutMs).");
      return std::nullopt;
    case Failure::too_large:
      fail("The answer is larger than 16 MB.");
      return std::nullopt;
    case Failure::unreachable:
      fail("The job board could not be reached.");
      return std::nullopt;
    case Failure::other:
      fail("The connection to the job board failed.");
      return std::nullopt;
    case Failure::none:
      break;
  }
  if (answer.status == 404) {
    fail("Board " + token_ + " was not found (HTTP 404).");
    return std::nullopt;
  }
  if (answer.status == 429) {
    fail("Rate limited by the job board (HTTP 429).");
    return std::nullopt;
  }
  // Only 2xx answers reach the JSON parser; 404 and 429 get their own reasons above.
  if (answer.status < 200 || answer.status > 299) {
    fail("The job board answered HTTP " + std::to_string(answer.status) + ".");
    return std::nullopt;
  }
  auto parsed = http::read_json(answer.body);
  if (std::holds_alternative<http::JsonReadError>(parsed)) {
    fail("The job board's answer is not valid JSON.");
    return std::nullopt;
  }
  return std::get<nlohmann::json>(std::move(parsed));
}

std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Example: a space (0x20) becomes %20 and '/' (0x2F) becomes %2F, so "a b/c" encodes as
      // a%20b%2Fc.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string text_of(const nlohmann::json& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  if (it == record.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Integer ids such as 12345 come back as "12345"; floating-point numbers, booleans, null, arrays
  // and objects give empty text, as does a record that is not an object.
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (it->is_number_unsigned()) return std::to_string(it->get<unsigned long long>());
  return "";
}

}  // namespace tully::sources

/*
 * Checks and canonicalises a user-typed URL for the local model server with libcurl's URL API. The
 * text is trimmed and its trailing slashes dropped, and the two default-port spellings map
 * straight to kDefaultLocalEndpoint. Anything else is parsed, checked for scheme, credentials and
 * a loopback host, then printed back by libcurl. unique_ptr deleters own the handle and the
 * strings libcurl allocates, so every early return frees them.
 */
#include "ai/local_endpoint.hpp"

#include <curl/curl.h>

#include <memory>

#include "util/text.hpp"

namespace tully::ai {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Copies one URL part, or gives nothing when libcurl fails or has no such part; the libcurl string
// is freed when owned goes out of scope.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

std::string strip(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(begin, end - begin + 1));
}

void drop_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

std::optional<std::string> normalize_local_endpoint(std::string_view text) {
  std::string candidate = strip(text);
  drop_trailing_slashes(candidate);
  if (candidate.empty()) return std::nullopt;
  if (candidate == "http://localhost:11434" || candidate == "http://127.0.0.1:11434") {
    return std::string(kDefaultLocalEndpoint);
  }

  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  // No default scheme: "localhost:8080" must not be guessed into an http URL.
  if (curl_url_set(url.get(), CURLUPART_URL, candidate.c_str(), 0) != CURLUE_OK) return std::nullopt;

  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  // A user name or password refuses the URL, even on a loopback host.
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) return std::nullopt;
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  *host = to_lower_ascii(*host);
  if (*host != "localhost" && *host != "127.0.0.1" && *host != "[::1]") return std::nullopt;
  // Host names are case-insensitive; write them back in lower case like a browser does.
  if (curl_url_set(url.get(), CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) return std::nullopt;

  auto canonical = url_part(url.get(), CURLUPART_URL);
  if (!canonical) return std::nullopt;
  // libcurl can print a path-less URL with a trailing "/", so slashes are dropped again to keep
  // one canonical form.
  drop_trailing_slashes(*canonical);
  return canonical;
}

}  // namespace tully::ai

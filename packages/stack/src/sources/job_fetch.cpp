/*
 * Drives the readers through one libcurl multi handle. A fill step asks each idle reader for its
 * next URL and starts a transfer for it. The loop collects finished transfers, turns each into a
 * FetchAnswer for its reader, then fills again. Each Transfer owns its easy handle, header list
 * and body buffer, and is found again from the easy handle through CURLOPT_PRIVATE. Readers still
 * busy when the deadline passes are left unmarked in the result.
 */
#include "sources/job_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace tully::sources {
namespace {

// reader is the index into the readers vector, so each answer goes back to the reader that asked
// for it.
struct Transfer {
  std::size_t reader;
  std::string url;
  std::string body;
  std::size_t max_body;
  bool too_large = false;
  curl_slist* headers = nullptr;
  CURL* handle = nullptr;
  // The handle is removed from the multi handle before the Transfer is erased, both on completion
  // and at the end of fetch_all.
  ~Transfer() {
    if (handle) curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->max_body) {
    // The flag lets answer_of report too_large instead of the write error curl gives for a short
    // return. With the 16 MB default, any chunk that would push the decoded total past it stops
    // the transfer.
    transfer->too_large = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// Loopback boards (local test servers) are never reached through a proxy.
bool is_loopback_url(const std::string& url) {
  for (const char* prefix : {"http://127.", "https://127.", "http://localhost", "https://localhost", "http://[::1]",
                             "https://[::1]"})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

std::unique_ptr<Transfer> start(std::size_t reader, std::string url, const FetchOptions& options) {
  auto t = std::make_unique<Transfer>();
  t->reader = reader;
  t->url = std::move(url);
  t->max_body = options.max_body_bytes;
  t->handle = curl_easy_init();
  t->headers = curl_slist_append(nullptr, "Accept: application/json");
  CURL* h = t->handle;
  // The request's whole time-out is also the base of the connect limit, capped at 3 s. For
  // example, 5000 ms gives a 3000 ms connect limit, and 2000 ms gives 2000.
  const long total = static_cast<long>(options.request_timeout.count());
  curl_easy_setopt(h, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "TullyForge/" TULLY_VERSION);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs must not use signals in a threaded server
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(total, 3000L));
  // An empty string makes curl offer every encoding it supports and decode the body before the
  // write callback sees it.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  // The same pointer as the write data, read back in fetch_all to find the Transfer behind a
  // finished easy handle.
  curl_easy_setopt(h, CURLOPT_PRIVATE, t.get());
  if (is_loopback_url(t->url)) curl_easy_setopt(h, CURLOPT_PROXY, "");
  return t;
}

FetchAnswer answer_of(Transfer& t, CURLcode code) {
  FetchAnswer answer;
  // The status is read even for failed transfers, but the body is passed on only when there was no
  // failure.
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &answer.status);
  if (t.too_large) answer.failure = FetchAnswer::Failure::too_large;
  else if (code == CURLE_OPERATION_TIMEDOUT) answer.failure = FetchAnswer::Failure::timeout;
  else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
    answer.failure = FetchAnswer::Failure::unreachable;
  else if (code != CURLE_OK) answer.failure = FetchAnswer::Failure::other;
  if (answer.failure == FetchAnswer::Failure::none) answer.body = std::move(t.body);
  return answer;
}

}  // namespace

std::vector<bool> fetch_all(const std::vector<SourceReader*>& readers, const FetchOptions& options,
                            const std::function<void(std::size_t)>& on_finished) {
  std::vector<bool> finished(readers.size(), false), busy(readers.size(), false);
  std::vector<std::unique_ptr<Transfer>> active;
  CURLM* multi = curl_multi_init();

  // Hands out work: every idle reader asks for its next URL while there is room; a reader without one is finished.
  auto fill = [&] {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (finished[i] || busy[i]) continue;
      // Once the limit is reached, the remaining readers wait for the next fill.
      if (static_cast<int>(active.size()) >= options.max_parallel) return;
      auto url = readers[i]->next_url();
      if (!url) {
        finished[i] = true;
        // Runs inside fill, so a reader can finish at the first fill or after any round of
        // completions.
        on_finished(i);
        continue;
      }
      active.push_back(start(i, std::move(*url), options));
      curl_multi_add_handle(multi, active.back()->handle);
      busy[i] = true;
    }
  };

  fill();
  while (!active.empty() && std::chrono::steady_clock::now() < options.deadline) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* done = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&done));
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, done->handle);
      const FetchAnswer answer = answer_of(*done, code);
      busy[done->reader] = false;
      // The reader is marked idle before accept, so the next fill can ask it for a follow-up page.
      readers[done->reader]->accept(answer);
      std::erase_if(active, [&](const auto& t) { return t.get() == done; });
    }
    fill();
    if (active.empty()) break;
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(options.deadline -
                                                                               std::chrono::steady_clock::now());
    // Waits at most 100 ms, or less when the deadline is nearer, so the deadline check runs at
    // least that often.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(left_ms.count(), 0, 100)), nullptr);
  }
  // Transfers still running at the deadline are detached and freed without their readers seeing an
  // answer.
  for (auto& t : active) curl_multi_remove_handle(multi, t->handle);
  active.clear();
  curl_multi_cleanup(multi);
  return finished;
}

}  // namespace tully::sources

/*
 * Performs one blocking GET with libcurl and streams the body into the response through a capped
 * write callback. It then turns libcurl's result code into a TransportFailure. The handle and the
 * header list are owned by unique_ptrs with libcurl deleters, so every early return frees them.
 * The status, content type and redirect target are read after the transfer, whether it succeeded
 * or not.
 */
#include "net/http_get.hpp"

#include <curl/curl.h>

#include <memory>

namespace tully::net {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lets http_get tell a stop caused by the body cap apart from other write errors once
// curl_easy_perform returns.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflowed = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t bytes = size * count;
  // The whole chunk is checked before anything is appended, so the kept body never exceeds the
  // limit: with the 8 MiB default (8,388,608 bytes), 8,388,000 kept bytes plus a 1,000-byte chunk
  // is refused.
  if (sink->body->size() + bytes > sink->limit) {
    sink->overflowed = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, bytes);
  return bytes;
}

TransportFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransportFailure::none;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return TransportFailure::unreachable;
    default:
      return TransportFailure::other;
  }
}

}  // namespace

HttpGetResponse http_get(const HttpGetRequest& request) {
  HttpGetResponse response;
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) {
    response.failure = TransportFailure::other;
    response.failure_detail = "could not create an HTTP handle";
    return response;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) {
      response.failure = TransportFailure::other;
      response.failure_detail = "out of memory";
      return response;
    }
    // curl_slist_append returns the list with the new node added to the old ones, so the old head
    // is released rather than freed before the unique_ptr takes the grown list.
    headers.release();
    headers.reset(grown);
  }

  BodySink sink{&response.body, request.max_body_bytes};
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs must not use signals in a threaded server
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // An empty string makes libcurl offer every encoding it supports and decode the reply, so the
  // cap in on_body counts decoded bytes.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (request.bypass_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");

  CURLcode code = curl_easy_perform(h);
  // Read even after a failure: the status stays 0 when no response arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    response.content_type = type;
  if (char* next = nullptr; curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
    response.redirect_url = next;
  if (code != CURLE_OK) {
    // The overflow flag is checked first because a cap stop surfaces as CURLE_WRITE_ERROR, which
    // classify would report as other.
    response.failure = sink.overflowed ? TransportFailure::too_large : classify(code);
    response.failure_detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  }
  return response;
}

}  // namespace tully::net

// A Lever company's postings: GET {base}/v0/postings/{company}?mode=json&skip=…&limit=100, a page at a time until a
// page is short (everything read), the page limit or the posting limit is reached (`truncated`).
#pragma once

#include "sources/board_reader.hpp"

namespace tully::sources {

class LeverReader : public BoardReader {
 public:
  // list_url: the postings URL with its query (mode=json); paging parameters are appended to it.
  LeverReader(std::string list_url, std::string token, int max_pages, std::size_t max_postings, long timeout_ms);
  std::optional<std::string> next_url() override;
  void accept(const FetchAnswer& answer) override;

 private:
  std::string list_url_;
  int max_pages_;
  std::size_t max_postings_;
  int pages_read_ = 0;
  bool done_ = false;
};

inline constexpr int kLeverPageSize = 100;

std::string lever_postings_url(const std::string& base, const std::string& company);

}  // namespace tully::sources

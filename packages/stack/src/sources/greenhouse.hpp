// A Greenhouse job board: GET {base}/v1/boards/{board}/jobs?content=true answers the whole board at once
// ({jobs, meta: {total}}, no paging); `content` arrives HTML-escaped.
#pragma once

#include "sources/board_reader.hpp"

namespace tully::sources {

class GreenhouseReader : public BoardReader {
 public:
  // url: the board's list URL; limit: at most this many postings, newest first (more is `truncated`).
  GreenhouseReader(std::string url, std::string token, std::size_t limit, long timeout_ms);
  std::optional<std::string> next_url() override;
  void accept(const FetchAnswer& answer) override;

 private:
  std::string url_;
  std::size_t limit_;
  bool asked_ = false;
};

std::string greenhouse_board_url(const std::string& base, const std::string& board);

}  // namespace tully::sources

// tully-stack: the local service stack. Configured by the environment; stopped by SIGKILL, so every write it
// acknowledges is already durable.
#include <curl/curl.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "config.hpp"
#include "export/fonts.hpp"
#include "stack.hpp"
#include "util/html_text.hpp"
#include "util/log.hpp"

namespace {

// A template font that is not installed is drawn in a fallback font: said once, in one line; the stack runs on.
void report_missing_fonts() {
  const auto missing = tully::exporter::missing_theme_fonts();
  if (missing.empty()) return;
  std::string names;
  for (const auto& family : missing) names += (names.empty() ? "" : ", ") + family;
  tully::log_error("export: template fonts not installed: " + names +
                   " (documents in their templates use a fallback font; run scripts/setup to install the font packages)");
}

}  // namespace

int main() {
  // A peer that hangs up mid-write must cost one request, not the process (outbound clients write to sockets too).
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit (ulimit -f) reached while storing a file: the write fails with EFBIG and that request
  // gets the "no room" error, where the default action of SIGXFSZ would end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Responses of tens of kilobytes are allocated and freed per request; without a fixed trim threshold the
  // allocator hands that memory back to the system after each one and asks for it again (madvise, brk).
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  // Fixing the trim threshold also fixes the mmap threshold at 128 KB, so every decoded picture and page surface of an
  // export (megabytes each) would be a fresh mapping, faulted in page by page and unmapped again; they come from
  // the heap instead and are reused from one export to the next.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // libcurl's global set-up is done once here, before any worker thread can make the first outbound call.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The same for libxml2 (posting descriptions are read with its HTML parser on worker threads).
  tully::init_html_parser();
  try {
    tully::Stack stack(tully::load_config_from_environment());
    stack.start();
    tully::log_info("listening on port " + std::to_string(stack.port()));
    tully::log_flush();
    report_missing_fonts();  // after the port is announced: the check reads the font list, and nothing waits on it
    stack.wait();
  } catch (const std::exception& error) {
    tully::log_error(std::string("tully-stack cannot start: ") + error.what());
    tully::log_flush();  // the last words; bounded, in case standard error is stalled
    return 1;
  }
  return 0;
}

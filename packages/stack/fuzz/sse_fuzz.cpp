// The SSE parser must give the same events, and the same overflow, however the stream is cut into chunks, and must
// never throw. The input's first bytes choose the event cap and the cuts; the rest is the stream. Every event is then
// read by the three providers' stream readers, which must not throw on anything a provider could send.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ai/anthropic_format.hpp"
#include "ai/gemini_format.hpp"
#include "ai/openai_format.hpp"
#include "ai/sse_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::size_t cap = 1 + (static_cast<std::size_t>(data[0]) << 4);  // 1 to 4081 bytes
  const unsigned step_seed = data[1];
  const unsigned cut_seed = data[2];
  std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);

  tully::ai::SseParser whole_parser(cap);
  std::vector<tully::ai::SseEvent> whole;
  whole_parser.feed(stream, whole);

  // Chunks of varying length: 1 to 16 bytes, driven by the seeds.
  tully::ai::SseParser split_parser(cap);
  std::vector<tully::ai::SseEvent> split;
  std::size_t from = 0;
  unsigned state = step_seed * 131u + cut_seed + 1u;
  while (from < stream.size()) {
    state = state * 1103515245u + 12345u;
    std::size_t length = 1 + ((state >> 16) % 16);
    split_parser.feed(stream.substr(from, length), split);
    from += length;
  }

  if (split != whole || split_parser.overflowed() != whole_parser.overflowed() ||
      split_parser.has_partial_event() != whole_parser.has_partial_event()) {
    std::abort();
  }
  for (const auto& event : whole) {
    if (event.data.size() > cap) std::abort();
    tully::ai::openai_format::read_stream_event(event);
    tully::ai::gemini_format::read_stream_event(event);
    tully::ai::anthropic_format::read_stream_event(event);
  }
  return 0;
}

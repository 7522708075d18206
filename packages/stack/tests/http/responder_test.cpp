// The event-stream framing every streamed AI answer goes through.
#include "http/responder.hpp"

#include <gtest/gtest.h>

namespace tully::http {
namespace {

// Data is split on LF, CRLF and lone CR, and each piece becomes its own "data: " line. Text after
// a break therefore can never begin a new field, and empty data still yields one empty data line.
// In the event name, line breaks are removed rather than split, so "a\r\nid: 7" stays a single
// event line.
TEST(SseEvent, EachLineOfDataIsItsOwnFieldAndTheEventEndsWithABlankLine) {
  struct Case {
    std::string name, data, event, framed;
  };
  const Case cases[] = {
      {"one line", R"({"delta":"Hi"})", "", "data: {\"delta\":\"Hi\"}\n\n"},
      {"named event", "[DONE]", "done", "event: done\ndata: [DONE]\n\n"},
      {"empty data", "", "", "data: \n\n"},
      {"LF, CRLF and CR all end a line", "a\nb\r\nc\rd", "", "data: a\ndata: b\ndata: c\ndata: d\n\n"},
      {"a trailing line break leaves an empty line", "a\n", "", "data: a\ndata: \n\n"},
      {"a line break in the data cannot start another kind of field", "x\ndata: forged", "y", "event: y\ndata: x\ndata: data: forged\n\n"},
      {"line breaks are dropped from the event name", "x", "a\r\nid: 7", "event: aid: 7\ndata: x\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sse_event(c.data, c.event), c.framed) << c.name;
}

// Only the content type and the no-cache directive are checked here; the server tests check the
// rest of the streamed head.
TEST(SseEvent, TheHeadIsAnUncachedEventStream) {
  auto headers = sse_headers();
  EXPECT_EQ(headers.value("Content-Type"), "text/event-stream");
  EXPECT_EQ(headers.value("Cache-Control"), "no-cache");
}

}  // namespace
}  // namespace tully::http

/*
 * Tests SseParser, which takes bytes through feed and appends each complete event, as a name and
 * data pair, to the caller's vector. The tables cover LF, CRLF and CR line ends, multi-line data,
 * comments, ignored fields and a leading BOM. Each stream, made up or recorded from a provider,
 * must give the same events however its bytes are split across feed calls. The remaining tests pin
 * down the per-event byte cap, which stops the parser for good once an event or an unfinished line
 * exceeds it, and has_partial_event.
 */
#include "ai/sse_parser.hpp"

#include <gtest/gtest.h>

#include "fake_http_server.hpp"

namespace tully::ai {
namespace {

using Events = std::vector<SseEvent>;

// Parses the stream in one feed call. The result is the reference the split feeds are compared
// against.
Events feed_whole(std::string_view stream, std::size_t cap = SseParser::kDefaultMaxEventBytes) {
  SseParser parser(cap);
  Events events;
  parser.feed(stream, events);
  return events;
}

// Feeds `stream` in pieces cut at the given positions.
Events feed_split(std::string_view stream, const std::vector<std::size_t>& cuts,
                  std::size_t cap = SseParser::kDefaultMaxEventBytes) {
  SseParser parser(cap);
  Events events;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    // Cuts must ascend. A cut equal to the previous one feeds an empty piece, which the parser
    // must accept.
    parser.feed(stream.substr(from, cut - from), events);
    from = cut;
  }
  parser.feed(stream.substr(from), events);
  return events;
}

// Every two-piece split, three-piece splits around every position, and one byte at a time give `expected`.
void expect_same_events_for_every_split(std::string_view stream, const Events& expected) {
  // The cut runs up to and including the stream's size, so an empty first or last piece is covered
  // too. A 20-byte stream gets 21 two-piece runs and 20 three-piece runs.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ASSERT_EQ(feed_split(stream, {cut}), expected) << "cut at byte " << cut;
    if (cut + 1 <= stream.size()) ASSERT_EQ(feed_split(stream, {cut, cut + 1}), expected) << "byte " << cut << " alone";
  }
  SseParser parser;
  Events events;
  // Feeding one byte at a time puts a CR and its LF in separate calls, and the crlf case must
  // still read them as one line end.
  for (char c : stream) parser.feed(std::string_view(&c, 1), events);
  EXPECT_EQ(events, expected) << "one byte at a time";
}

struct StreamCase {
  const char* name;
  std::string stream;
  Events expected;
};

class SseStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SseStreams, GiveTheSameEventsHoweverTheBytesAreSplit) {
  const StreamCase& c = GetParam();
  EXPECT_EQ(feed_whole(c.stream), c.expected);
  expect_same_events_for_every_split(c.stream, c.expected);
}

// In multi_line_data, data lines are joined with newlines and only one space after the colon is
// dropped. The bare "data" line adds an empty line, which gives the trailing newline. In
// bom_prefix_not_a_bom, the two stray bytes become part of the first field name, so the line is
// not a data line and no event is dispatched.
INSTANTIATE_TEST_SUITE_P(
    Streams, SseStreams,
    ::testing::Values(
        StreamCase{"lf", "data: one\n\ndata: two\n\n", {{"", "one"}, {"", "two"}}},
        StreamCase{"crlf", "data: one\r\n\r\ndata: two\r\n\r\n", {{"", "one"}, {"", "two"}}},
        StreamCase{"cr", "data: one\r\rdata: two\r\r", {{"", "one"}, {"", "two"}}},
        StreamCase{"mixed_line_ends", "event: a\rdata: 1\r\n\ndata: 2\n\r", {{"a", "1"}, {"", "2"}}},
        StreamCase{"multi_line_data", "data: {\"a\":\ndata:  1}\ndata\n\n", {{"", "{\"a\":\n 1}\n"}}},
        StreamCase{"no_space_after_colon", "event:ping\ndata:{}\n\n", {{"ping", "{}"}}},
        StreamCase{"comments_and_ignored_fields",
                   ": keep-alive\n\nid: 7\nretry: 100\nfoo: bar\ndata: x\n: inside\n\n:\n\n",
                   {{"", "x"}}},
        StreamCase{"event_without_data_is_not_dispatched", "event: ping\n\ndata: y\n\n", {{"", "y"}}},
        StreamCase{"name_resets_after_each_event", "event: a\ndata: 1\n\ndata: 2\n\n", {{"a", "1"}, {"", "2"}}},
        StreamCase{"unfinished_event_is_held", "data: done\n\ndata: half", {{"", "done"}}},
        StreamCase{"bom_at_start", "\xEF\xBB\xBF" "data: b\n\n", {{"", "b"}}},
        StreamCase{"bom_prefix_not_a_bom", "\xEF\xBB" "data: c\n\n", {}},
        StreamCase{"utf8_in_data", "data: {\"t\":\"caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x8E\xAE\"}\n\n",
                   {{"", "{\"t\":\"caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x8E\xAE\"}"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Recorded provider streams: the events found when the stream arrives whole are found in every split.
class RecordedStreams : public ::testing::TestWithParam<std::pair<const char*, std::size_t>> {};

TEST_P(RecordedStreams, GiveTheSameEventsHoweverTheBytesAreSplit) {
  // Each parameter pairs a fixture with the number of events it must give when fed whole.
  const auto& [fixture, count] = GetParam();
  std::string stream = testing::ai_fixture(fixture);
  Events whole = feed_whole(stream);
  ASSERT_EQ(whole.size(), count);
  // None of the recorded events may have empty data.
  for (const auto& event : whole) EXPECT_FALSE(event.data.empty());
  expect_same_events_for_every_split(stream, whole);
}

INSTANTIATE_TEST_SUITE_P(Providers, RecordedStreams,
                         ::testing::Values(std::pair{"openai_stream.sse", 6u}, std::pair{"local_stream.sse", 7u},
                                           std::pair{"gemini_stream.sse", 2u}, std::pair{"anthropic_stream.sse", 8u},
                                           std::pair{"anthropic_stream_error.sse", 2u}));

TEST(SseParser, NamesTheEventsOfANamedStream) {
  Events events = feed_whole(testing::ai_fixture("anthropic_stream.sse"));
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event.name);
  EXPECT_EQ(names, (std::vector<std::string>{"message_start", "content_block_start", "ping", "content_block_delta",
                                             "content_block_delta", "content_block_stop", "message_delta",
                                             "message_stop"}));
}

// Every cut point must reach the overflow. The "ok" event before it is still delivered, while
// "late" after it never is.
TEST(SseParser, AnEventOverTheCapStopsTheParserForGood) {
  // 10-byte cap: "data: 12345678" is a 14-byte line.
  const std::string stream = "data: ok\n\ndata: 12345678\n\ndata: late\n\n";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SseParser parser(10);
    Events events;
    parser.feed(std::string_view(stream).substr(0, cut), events);
    parser.feed(std::string_view(stream).substr(cut), events);
    EXPECT_TRUE(parser.overflowed()) << cut;
    EXPECT_EQ(events, (Events{{"", "ok"}})) << cut;
  }
}

TEST(SseParser, TheCapCountsTheWholeEventNotOneLine) {
  // No single line reaches the 16-byte cap, so the overflow must come from the event's running
  // total.
  SseParser parser(16);
  Events events;
  parser.feed("data: 12345\ndata: 12345\ndata: 12345\n", events);  // 18 bytes of data across three short lines
  EXPECT_TRUE(parser.overflowed());
  EXPECT_TRUE(events.empty());
}

TEST(SseParser, ALineThatNeverEndsOverflowsInsteadOfGrowing) {
  SseParser parser(1024);
  Events events;
  std::string comment = ":" + std::string(600, 'k');
  // 601 bytes without a line end stay under the 1024 cap.
  parser.feed(comment, events);
  EXPECT_FALSE(parser.overflowed());
  parser.feed(comment, events);  // still no line end: 1202 bytes held would pass the cap
  EXPECT_TRUE(parser.overflowed());
  // After an overflow, even complete events are dropped: the stop is permanent.
  parser.feed("\n\ndata: x\n\n", events);
  EXPECT_TRUE(events.empty());
}

TEST(SseParser, ManyEventsTogetherLargerThanTheCapAreFine) {
  SseParser parser(16);
  Events events;
  // The cap is counted per event and starts again after each dispatch, so 100 events of exactly
  // the cap's size all pass.
  for (int i = 0; i < 100; ++i) parser.feed("data: 0123456789\n\n", events);  // each event's line is exactly 16
  EXPECT_FALSE(parser.overflowed());
  EXPECT_EQ(events.size(), 100u);
}

TEST(SseParser, ReportsAnEventLeftUnfinished) {
  SseParser parser;
  Events events;
  parser.feed("data: a\n\n", events);
  EXPECT_FALSE(parser.has_partial_event());
  parser.feed("data: b\n", events);
  // Data is now buffered without the blank line that ends an event.
  EXPECT_TRUE(parser.has_partial_event());
  parser.feed("\n", events);
  EXPECT_FALSE(parser.has_partial_event());
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace tully::ai

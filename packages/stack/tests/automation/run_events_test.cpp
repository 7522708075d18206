// The frames of a run's log are built from whatever an executor reported, so each must still pass the client's
// event schema: blank texts left out, lengths cut, bad bytes replaced, unknown codes mapped.
#include "domain/runs/run_events.hpp"

#include <gtest/gtest.h>

namespace tully::testing {
namespace {

using nlohmann::json;

// The length of a UTF-8 text as JavaScript counts it.
std::size_t utf16_units(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

TEST(RunEventFrames, ProgressTextsAreTrimmedCutOrLeftOut) {
  struct Case {
    std::string action, message;
    std::optional<int> step, total;
    std::string want_action;
    std::optional<std::size_t> want_message_units;  // the length the client measures; nothing: no message member
    bool want_step, want_total;
  };
  const std::string long_text(3000, 'x');
  const std::string accents = std::string(2500, '\xC3');  // stray lead bytes: not UTF-8
  std::string emoji;
  for (int i = 0; i < 1500; ++i) emoji += "\xF0\x9F\x8E\xAE";  // U+1F3AE, two UTF-16 units each
  for (const Case& c : std::vector<Case>{
           {"  list  ", "  Read page 1.  ", 1, 3, "list", 12, true, true},
           {"", "", std::nullopt, std::nullopt, "progress", std::nullopt, false, false},
           {"   ", "   \n", -1, 0, "progress", std::nullopt, false, false},
           {std::string(300, 'a'), long_text, 0, 1, std::string(200, 'a'), 2000, true, true},
           {"step", accents, std::nullopt, std::nullopt, "step", 2000, false, false},
           // Spaces the client trims besides ASCII ones, and characters it counts twice (outside the BMP).
           {"\u00A0\u3000", "\u2028\u00A0", std::nullopt, std::nullopt, "progress", std::nullopt, false, false},
           {"step", emoji, std::nullopt, std::nullopt, "step", 2000, false, false},
       }) {
    const json frame = runs::progress_frame("run-0000001", 4, "2026-12-15T09:00:00.000Z", c.action, "running",
                                            c.message, c.step, c.total);
    SCOPED_TRACE(frame.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 200));
    EXPECT_EQ(frame.at("protocolVersion"), "1.0");
    EXPECT_EQ(frame.at("eventType"), "progress");
    EXPECT_EQ(frame.at("action"), c.want_action);
    ASSERT_EQ(frame.contains("message"), c.want_message_units.has_value());
    if (c.want_message_units) {
      const std::string message = frame.at("message");
      EXPECT_NO_THROW((void)json(message).dump());
      EXPECT_EQ(utf16_units(message), *c.want_message_units);
    }
    EXPECT_EQ(frame.contains("step"), c.want_step);
    EXPECT_EQ(frame.contains("totalSteps"), c.want_total);
  }
}

TEST(RunEventFrames, AResultKeepsOnlyStepsAndArtifactsThatFollowTheirRulesAndAnErrorAlwaysHasAKnownCode) {
  const json result = runs::clean_result({
      {"success", "yes"},  // not a boolean: not a success
      {"error", "   "},
      {"steps", {{{"action", "list"}, {"status", "ok"}},
                 {{"action", "list"}, {"status", "done"}},
                 {{"action", ""}, {"status", "ok"}},
                 {{"action", "detail"}, {"status", "error"}, {"message", ""}},
                 "not a step"}},
      {"artifacts", {{{"id", "log"}, {"kind", "log"}, {"path", "runner.log"}},
                     {{"id", "x"}, {"kind", "video"}, {"path", "a.webm"}},
                     {{"id", ""}, {"kind", "log"}, {"path", "b.log"}}}},
      {"screenshots", {"001.png", "", 7}},
  });
  EXPECT_EQ(result.at("success"), false);
  EXPECT_TRUE(result.at("error").is_null()) << "a blank error is sent as null";
  EXPECT_EQ(result.at("steps"), json::parse(R"([{"action":"list","status":"ok"},{"action":"detail","status":"error"}])"));
  EXPECT_EQ(result.at("artifacts").size(), 1u);
  EXPECT_EQ(result.at("screenshots"), json::array({"001.png"}));

  const json unknown = runs::run_error("NOT_A_CODE", "");
  EXPECT_EQ(unknown.at("code"), "UNKNOWN_ERROR");
  EXPECT_EQ(unknown.at("message"), "The run failed.");
  EXPECT_FALSE(unknown.contains("details")) << "empty details are left out";
  const json kept = runs::run_error("AUTOMATION_TIMEOUT", "  Took too long.  ", {{"timeoutSeconds", 90}}, " runner ");
  EXPECT_EQ(kept.at("code"), "AUTOMATION_TIMEOUT");
  EXPECT_EQ(kept.at("message"), "  Took too long.  ") << "the error message is not trimmed";
  EXPECT_EQ(kept.at("source"), "runner");
}

}  // namespace
}  // namespace tully::testing

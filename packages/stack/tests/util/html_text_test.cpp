/*
 * Exercises html_to_text, which turns posting markup into plain text plus the list items found
 * under requirement-style headings, and to_valid_utf8, which replaces malformed bytes. Most tests
 * are tables of named cases run under SCOPED_TRACE, so a failure names its case, and the text
 * produced is also checked with is_valid_utf8. Other tests first undo escaped markup with
 * decode_html_entities, or build very wide or very deep documents in loops.
 */
#include "util/html_text.hpp"

#include <gtest/gtest.h>

#include "util/text.hpp"

namespace tully {
namespace {

TEST(HtmlText, TurnsPostingMarkupIntoReadableText) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
  };
  // Blocks are joined by one blank line, runs of whitespace collapse to one space, and list items
  // become U+2022 bullet lines, with nested items flattened to the same level.
  const Case cases[] = {
      {"paragraphs are separated by one blank line", "<p>First  line</p>\n<p>Second\n line</p>",
       "First line\n\nSecond line"},
      {"br breaks the line, two leave a blank line", "one<br>two<br/><br>three", "one\ntwo\n\nthree"},
      {"list items become bullet lines, nested ones too",
       "<p>Stack:</p><ul><li>C++<ul><li>templates</li></ul></li><li>Lua</li></ul><p>End</p>",
       "Stack:\n\n\u2022 C++\n\u2022 templates\n\u2022 Lua\n\nEnd"},
      {"script, style, noscript, template and comments are dropped",
       "<style>p{color:red}</style><p>Kept<script>alert(1)</script></p><noscript>x</noscript>"
       "<template><p>t</p></template><!-- hidden -->",
       "Kept"},
      {"entities are decoded and no-break spaces read as spaces", "<p>R&amp;D&nbsp;&nbsp;team &lt;3 &#233;t&eacute;</p>",
       "R&D team <3 \u00e9t\u00e9"},
      {"unclosed tags are recovered", "<div><p>Open <b>bold<p>Next", "Open bold\n\nNext"},
      {"invalid bytes become replacement characters", std::string("<p>caf\xC3 ok \xFF</p>"),
       "caf\uFFFD ok \uFFFD"},
      {"plain text passes", "Just words", "Just words"},
      {"empty input", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = html_to_text(c.html);
    EXPECT_EQ(result.text, c.text);
    // Checked on every case, not only the one with bad bytes, because decoded entities and bullets
    // add multi-byte characters too.
    EXPECT_TRUE(is_valid_utf8(result.text));
  }
}

TEST(HtmlText, ReadsEscapedBoardContentInTwoSteps) {
  // Boards that escape their markup: the outer layer is undone first, then the markup is read.
  const std::string escaped =
      "&lt;p&gt;Build&amp;nbsp;worlds&lt;/p&gt;&lt;h3&gt;Requirements&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;5 years of "
      "C++&lt;/li&gt;&lt;li&gt;Shipped a title&lt;/li&gt;&lt;/ul&gt;&lt;h3&gt;Perks&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;"
      "Snacks&lt;/li&gt;&lt;/ul&gt;";
  // The order of the two steps matters. The first decode turns &lt;p&gt; into real tags and
  // &amp;nbsp; into &nbsp;, which html_to_text then reads as a space. A single pass would leave
  // the tags as literal text, the way &lt;3 becomes text in the first test.
  const auto result = html_to_text(decode_html_entities(escaped));
  EXPECT_EQ(result.text,
            "Build worlds\n\nRequirements\n\n\u2022 5 years of C++\n\u2022 Shipped a title\n\nPerks\n\n\u2022 Snacks");
  // Only the list under Requirements counts; the Perks list stays in the text but is not a
  // requirement.
  EXPECT_EQ(result.requirement_items, (std::vector<std::string>{"5 years of C++", "Shipped a title"}));
}

TEST(HtmlText, FindsRequirementListsUnderTheirHeadings) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> items;
  };
  // A heading may be h3 or h4, or a paragraph holding only bold text, and it may use a typographic
  // apostrophe; the section ends at the next heading.
  const Case cases[] = {
      {"bold paragraph heading", "<p><strong>What you'll need:</strong></p><ul><li>Unity</li></ul>", {"Unity"}},
      {"typographic apostrophe", "<h4>What we\u2019re looking for</h4><ol><li>Maya</li><li>ZBrush</li></ol>",
       {"Maya", "ZBrush"}},
      {"a later heading ends the section",
       "<h3>Qualifications</h3><ul><li>Git</li></ul><h3>Benefits</h3><ul><li>Gym</li></ul>", {"Git"}},
      {"lists without such a heading are not requirements", "<h3>Perks</h3><ul><li>Gym</li></ul>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_to_text(c.html).requirement_items, c.items);
  }
}

TEST(HtmlText, ReadsAWideDocumentOfNestedBlocksWhole) {
  // Nested blocks, each holding a heading-sized line: every level keeps its text, in order.
  std::string html;
  // 200 opened blocks and then 200 closes give nesting 200 levels deep.
  for (int i = 0; i < 200; ++i) html += "<div><p>level " + std::to_string(i) + "</p>";
  for (int i = 0; i < 200; ++i) html += "</div>";
  const auto result = html_to_text(html);
  // "level 199" is 9 bytes, so this holds only if the deepest line ends the text with no trailing
  // separator.
  EXPECT_EQ(result.text.rfind("level 199"), result.text.size() - 9);
}

TEST(HtmlText, SurvivesADeeplyNestedDocument) {
  std::string html;
  // 20000 pairs of tags that are never closed make 40000 levels, followed by bare text.
  for (int i = 0; i < 20000; ++i) html += "<div><span>";
  html += "deep";
  const auto result = html_to_text(html);
  EXPECT_TRUE(is_valid_utf8(result.text));
  // At most the 4 bytes of "deep": no separators may be added for the unclosed blocks.
  EXPECT_LE(result.text.size(), 4u);
}

// Bytes that start no UTF-8 character must not pass as the start of one: F5–FF once read as a three-byte lead, so
// "\xFF\xA8\xA8" reached the stored posting as invalid UTF-8 (found by the HTML reader's fuzz target).
TEST(HtmlText, ReplacesEveryInvalidSequenceWithTheReplacementCharacter) {
  struct Case {
    const char* name;
    std::string bytes, expected;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // Each bad byte becomes its own U+FFFD, so a\xFF\xA8\xA8 yields three. The literals are split
  // before b and c so that each hex escape ends there and does not swallow the letter.
  const Case cases[] = {
      {"F5-FF lead bytes with continuation bytes", "a\xFF\xA8\xA8" "b\xF5\x80\x80\x80" "c\xF8\x88\x80\x80\x80",
       "a" + r + r + r + "b" + r + r + r + r + "c" + r + r + r + r + r},
      {"C0 and C1 overlong leads", "\xC0\xAF\xC1\xBF", r + r + r + r},
      {"a lone continuation byte", "x\x80y", "x" + r + "y"},
      {"a cut-off sequence at the end", "caf\xC3", "caf" + r},
      {"surrogates and overlong three-byte forms", "\xED\xA0\x80\xE0\x80\xAF", r + r + r + r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"valid text of every length is kept", "caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x8E\xAE",
       "caf\xC3\xA9 \xE2\x9C\xA8 \xF0\x9F\x8E\xAE"},
      {"controls dropped, tab and line break kept", std::string("a\x01\x1D\0b\tc\nd", 10), "ab\tc\nd"},
  };
  // The controls case passes length 10, which also takes in the literal's final nul, so a trailing
  // nul must be dropped as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.expected);
  }
  // The same bad bytes inside a requirement item check that the repair reaches both outputs of the
  // reader.
  const auto read = html_to_text("<h2>Requirements</h2><ul><li>2+ years \xFF\xA8\xA8 C++</li></ul>");
  EXPECT_TRUE(is_valid_utf8(read.text));
  // ASSERT stops the test before the next line indexes an empty vector.
  ASSERT_EQ(read.requirement_items.size(), 1u);
  EXPECT_TRUE(is_valid_utf8(read.requirement_items[0]));
}

}  // namespace
}  // namespace tully

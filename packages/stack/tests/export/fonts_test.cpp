// The start-up font check: every template family is installed on a machine scripts/setup prepared, a family no font
// provides is named, and a stack without its fonts says so in one line and still serves.
#include <gtest/gtest.h>

#include <fstream>

#include "export/fonts.hpp"
#include "support/stack_process.hpp"
#include "support/test_client.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

TEST(TemplateFonts, EveryThemeFamilyIsInstalledBySetup) {
  // A theme naming a family the setup's font packages lack would print in a fallback font without a word.
  EXPECT_EQ(exporter::missing_theme_fonts(), std::vector<std::string>());
}

TEST(TemplateFonts, NamesEachMissingFamilyOnceRegardlessOfCase) {
  const std::vector<std::string> asked = {"Noto Sans", "noto sans", "No Such Family Qx", "LIBERATION SERIF",
                                          "No Such Family Qx", "Another Absent Face"};
  EXPECT_EQ(exporter::missing_font_families(asked),
            (std::vector<std::string>{"No Such Family Qx", "Another Absent Face"}));
}

TEST(TemplateFonts, StackWithoutItsFontsLogsOneLineAndStillServes) {
  // Fontconfig pointed at an empty font folder: no family resolves.
  const auto dir = fresh_temp_dir("tully-fonts-missing");
  std::filesystem::create_directories(dir / "fonts");
  std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    << "<fontconfig><dir>" << (dir / "fonts").string() << "</dir><cachedir>"
                                    << (dir / "cache").string() << "</cachedir></fontconfig>\n";
  StackProcess stack(dir / "data", {"FONTCONFIG_FILE=" + (dir / "fonts.conf").string()});

  ASSERT_TRUE(stack.wait_for_log("template fonts not installed: ")) << stack.log();
  const std::string& log = stack.log();
  const auto line_start = log.find("template fonts not installed: ");
  const std::string line = log.substr(line_start, log.find('\n', line_start) - line_start);
  for (const char* family : {"Inter", "Liberation Serif", "Lato", "Noto Sans", "JetBrains Mono", "Liberation Sans"})
    EXPECT_NE(line.find(family), std::string::npos) << family << " not named in: " << line;
  EXPECT_EQ(line.find("Noto Sans, Noto Sans"), std::string::npos) << "a family named twice: " << line;

  Client client(stack.port());
  EXPECT_EQ(client.get("/api/health").status, 200);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tully::testing

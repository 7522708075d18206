#include "download_target.h"

#include <gtest/gtest.h>

#include <set>

using namespace tully;
namespace fs = std::filesystem;

TEST(DownloadTarget, KeepsOnlyASafeFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"resume.pdf", "resume.pdf"},          {"../../.bashrc", "bashrc"},   {"/etc/passwd", "passwd"},
      {"dir\\evil.docx", "evil.docx"},       {"..", "download"},            {"", "download"},
      {"Cover letter (final).docx", "Cover letter (final).docx"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
}

TEST(DownloadTarget, NumbersANameThatIsTaken) {
  std::set<fs::path> taken{"/dl/resume.pdf", "/dl/resume (1).pdf", "/dl/notes", "/dl/a.tar.gz"};
  auto exists = [&](const fs::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(unique_download_path("/dl", "letter.pdf", exists), fs::path("/dl/letter.pdf"));
  EXPECT_EQ(unique_download_path("/dl", "resume.pdf", exists), fs::path("/dl/resume (2).pdf"));
  EXPECT_EQ(unique_download_path("/dl", "notes", exists), fs::path("/dl/notes (1)"));
  EXPECT_EQ(unique_download_path("/dl", "a.tar.gz", exists), fs::path("/dl/a (1).tar.gz"));
}

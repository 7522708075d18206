// Reads written files back with independent tools (poppler-utils, unzip, xmllint, pandoc), the way a user's reader or
// a résumé parser would see them.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_stack.hpp"

namespace tully::testing {

struct CommandResult {
  int status = -1;
  std::string out;
};

// Runs a shell command (its arguments are test-made paths and numbers only) and captures standard output.
inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A file in a fresh folder that is removed with it.
class TempFile {
 public:
  TempFile(const std::string& bytes, const std::string& extension) : dir_(fresh_temp_dir("tully-read-back")) {
    path_ = dir_ / ("file." + extension);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path() const { return "'" + path_.string() + "'"; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_, path_;
};

inline std::string pdf_text(const TempFile& pdf, int page = 0) {
  const std::string pages = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return run_command("pdftotext -enc UTF-8" + pages + " " + pdf.path() + " -").out;
}

// The text without whitespace and without the bidirectional marks pdftotext wraps right-to-left runs in
// (U+200E, U+200F, U+202A–U+202E, U+2066–U+2069).
inline std::string without_whitespace(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') continue;
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
      if ((b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) {
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// True when every needle occurs in the haystack, each after the one before.
inline bool in_order(const std::string& haystack, const std::vector<std::string>& needles, std::string* missing = nullptr) {
  std::size_t at = 0;
  for (const auto& needle : needles) {
    const std::size_t found = haystack.find(needle, at);
    if (found == std::string::npos) {
      if (missing) *missing = needle;
      return false;
    }
    at = found + needle.size();
  }
  return true;
}

// The value of a "Key:   value" line of pdfinfo.
inline std::string pdfinfo_field(const std::string& info, const std::string& key) {
  const std::size_t at = info.find(key + ":");
  if (at == std::string::npos) return "";
  std::size_t start = info.find_first_not_of(' ', at + key.size() + 1);
  return info.substr(start, info.find('\n', start) - start);
}

// Unzips a DOCX into its folder and checks every XML part (.xml, .rels) with xmllint; returns the failures' names.
inline std::vector<std::string> invalid_docx_parts(const TempFile& docx) {
  const auto out = docx.dir() / "parts";
  if (run_command("unzip -q -o " + docx.path() + " -d '" + out.string() + "'").status != 0) return {"(not a zip)"};
  std::vector<std::string> invalid;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".xml" && extension != ".rels")) continue;  // pictures are no XML
    if (run_command("xmllint --noout '" + entry.path().string() + "'").status != 0) invalid.push_back(name);
  }
  if (!std::filesystem::exists(out / "word" / "document.xml")) invalid.push_back("word/document.xml missing");
  return invalid;
}

inline std::string docx_part(const TempFile& docx, const std::string& part) {
  return run_command("unzip -p " + docx.path() + " '" + part + "'").out;
}

inline std::string pandoc(const TempFile& docx, const std::string& to) {
  // Standalone, so the Title paragraph (which pandoc takes as the document's title) is part of the text.
  return run_command("pandoc -s -f docx -t " + to + " --wrap=none " + docx.path()).out;
}

}  // namespace tully::testing

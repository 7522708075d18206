// A zip archive written into memory with minizip, through its file-function hooks (no temporary file).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tully::exporter {

class ZipWriter {
 public:
  ZipWriter();   // throws RenderFailure
  ~ZipWriter();  // discards an archive that was not finished
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void add(const std::string& name, std::string_view data);  // deflated
  std::string finish();                                       // the archive's bytes

 private:
  struct Memory;
  std::unique_ptr<Memory> memory_;
  void* zip_ = nullptr;
};

}  // namespace tully::exporter

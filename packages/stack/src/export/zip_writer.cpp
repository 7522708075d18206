/*
 * Builds a zip archive in memory with minizip by giving it file callbacks over a Memory object, a
 * string plus a position. Writes fill or grow the string at the position, while tell and seek read
 * and move it, so any seek minizip makes lands inside the string; reads always return nothing. add
 * writes one deflated entry with a fixed timestamp. finish closes the archive and moves the bytes
 * out, and the destructor closes it only if finish never ran.
 */
#include "export/zip_writer.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>

#include "export/render_failure.hpp"

namespace tully::exporter {

// The archive's bytes and minizip's position in them.
struct ZipWriter::Memory {
  std::string bytes;
  std::size_t position = 0;
};

namespace {


// zipOpen2's file name is ignored; returning opaque, which is the Memory, makes it the stream
// handed to every other callback.
voidpf open_memory(voidpf opaque, const char*, int) { return opaque; }

uLong read_memory(voidpf, voidpf, void*, uLong) { return 0; }  // a zip being written is never read

template <typename M>
uLong write_memory(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto* memory = static_cast<M*>(stream);
  const auto* data = static_cast<const char*>(buffer);
  // A write past the end grows the string, and one after a seek back overwrites in place: at
  // position 10, writing 4 bytes into a 12-byte string resizes it to 14.
  if (memory->position + size > memory->bytes.size()) memory->bytes.resize(memory->position + size);
  std::memcpy(memory->bytes.data() + memory->position, data, size);
  memory->position += size;
  return size;
}

template <typename M>
long tell_memory(voidpf, voidpf stream) {
  return static_cast<long>(static_cast<M*>(stream)->position);
}

template <typename M>
long seek_memory(voidpf, voidpf stream, uLong offset, int origin) {
  auto* memory = static_cast<M*>(stream);
  std::size_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = memory->position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = memory->bytes.size();
  // SEEK_SET counts from zero; a position past the end is allowed, and the next write's resize
  // zero-fills the gap.
  memory->position = base + offset;
  return 0;
}

int close_memory(voidpf, voidpf) { return 0; }
int error_memory(voidpf, voidpf) { return 0; }

}  // namespace

ZipWriter::ZipWriter() : memory_(std::make_unique<Memory>()) {
  zlib_filefunc_def functions{};
  functions.zopen_file = open_memory;
  functions.zread_file = read_memory;
  functions.zwrite_file = write_memory<Memory>;
  functions.ztell_file = tell_memory<Memory>;
  functions.zseek_file = seek_memory<Memory>;
  functions.zclose_file = close_memory;
  functions.zerror_file = error_memory;
  functions.opaque = memory_.get();
  zip_ = zipOpen2("memory", APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip_ == nullptr) throw RenderFailure("minizip: the archive could not be opened");
}

ZipWriter::~ZipWriter() {
  if (zip_ != nullptr) zipClose(zip_, nullptr);
}

void ZipWriter::add(const std::string& name, std::string_view data) {
  zip_fileinfo info{};
  // A fixed date (1980-01-01): the same document gives the same archive.
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mday = 1;
  if (zipOpenNewFileInZip(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION) != ZIP_OK ||
      zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
      zipCloseFileInZip(zip_) != ZIP_OK)
    throw RenderFailure("minizip: a part could not be written");
}

std::string ZipWriter::finish() {
  const int status = zipClose(zip_, nullptr);
  // zip_ is cleared before the status check, so the destructor never closes the archive a second
  // time, even when this throws.
  zip_ = nullptr;
  if (status != ZIP_OK) throw RenderFailure("minizip: the archive could not be closed");
  return std::move(memory_->bytes);
}

}  // namespace tully::exporter

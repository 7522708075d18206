// RAII over libxml2's xmlTextWriter writing into memory: elements close in order, text is escaped by libxml2, and any
// libxml2 failure throws RenderFailure. Text that is not valid XML 1.0 (control characters) is dropped by the caller's
// hygiene before it gets here; the writer still strips any that remain, so the part always parses.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

typedef struct _xmlTextWriter* xmlTextWriterPtr;
typedef struct _xmlBuffer* xmlBufferPtr;

namespace tully::exporter {

class XmlWriter {
 public:
  XmlWriter();  // starts the document (UTF-8, standalone)
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  XmlWriter& open(const char* name);
  XmlWriter& attribute(const char* name, std::string_view value);
  XmlWriter& text(std::string_view value);
  XmlWriter& close();
  // An element with attributes given as name/value pairs and no content.
  XmlWriter& empty(const char* name, std::initializer_list<std::pair<const char*, std::string_view>> attributes = {});

  std::string finish();  // closes what is open and returns the document

 private:
  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
};

// Removes what XML 1.0 cannot hold: control characters other than tab, line feed and carriage return.
std::string xml_safe(std::string_view text);

}  // namespace tully::exporter

/*
 * Writes an XML document into a libxml2 memory buffer. The constructor creates the buffer and a
 * text writer on it and writes the declaration. open, attribute, text, close and empty forward to
 * the writer, return the writer for chaining, and throw RenderFailure through check on any
 * negative status. attribute and text pass their values through xml_safe first, and finish ends
 * the document and copies the buffer out, while the destructor frees whatever is still held.
 */
#include "export/xml_writer.hpp"

#include <libxml/xmlwriter.h>

#include "export/render_failure.hpp"

namespace tully::exporter {

namespace {

void check(int status, const char* what) {
  if (status < 0) throw RenderFailure(std::string("libxml2: ") + what);
}

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

}  // namespace

std::string xml_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Works byte by byte: UTF-8 sequence bytes are all 0x80 or above, so only ASCII control bytes
    // go; "a\x01b" becomes "ab".
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    out += c;
  }
  return out;
}

XmlWriter::XmlWriter() {
  buffer_ = xmlBufferCreate();
  if (buffer_ == nullptr) throw RenderFailure("libxml2: no buffer");
  writer_ = xmlNewTextWriterMemory(buffer_, 0);
  if (writer_ == nullptr) {
    // The destructor does not run when a constructor throws, so the buffer is freed here.
    xmlBufferFree(buffer_);
    throw RenderFailure("libxml2: no writer");
  }
  check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", "yes"), "start document");
}

XmlWriter::~XmlWriter() {
  if (writer_ != nullptr) xmlFreeTextWriter(writer_);
  if (buffer_ != nullptr) xmlBufferFree(buffer_);
}

XmlWriter& XmlWriter::open(const char* name) {
  check(xmlTextWriterStartElement(writer_, xml(name)), "start element");
  return *this;
}

XmlWriter& XmlWriter::attribute(const char* name, std::string_view value) {
  const std::string safe = xml_safe(value);
  check(xmlTextWriterWriteAttribute(writer_, xml(name), xml(safe.c_str())), "attribute");
  return *this;
}

XmlWriter& XmlWriter::text(std::string_view value) {
  const std::string safe = xml_safe(value);
  check(xmlTextWriterWriteString(writer_, xml(safe.c_str())), "text");
  return *this;
}

XmlWriter& XmlWriter::close() {
  check(xmlTextWriterEndElement(writer_), "end element");
  return *this;
}

XmlWriter& XmlWriter::empty(const char* name,
                            std::initializer_list<std::pair<const char*, std::string_view>> attributes) {
  open(name);
  for (const auto& [key, value] : attributes) attribute(key, value);
  return close();
}

std::string XmlWriter::finish() {
  check(xmlTextWriterEndDocument(writer_), "end document");
  xmlFreeTextWriter(writer_);  // flushes into the buffer
  // writer_ is cleared so the destructor does not free it again; the buffer stays owned until
  // destruction, and no other method may be called after finish.
  writer_ = nullptr;
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                     static_cast<std::size_t>(xmlBufferLength(buffer_)));
}

}  // namespace tully::exporter

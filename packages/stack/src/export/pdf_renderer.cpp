/*
 * Renders a Document to PDF bytes held in memory. render_pdf creates a cairo PDF stream surface
 * whose write callback appends to a string, and sets the metadata. It lays the document out with
 * pango through lay_out, then draws each page's placed items with draw_line inside one Document
 * structure tag and adds an outline entry for each laid-out outline item. draw_line handles
 * pictures (through picture_surface), filled rectangles, and tagged text lines with link
 * annotations. Every cairo failure becomes RenderFailure through check, the bytes are returned
 * only after the surface is finished, and count_pages runs the layout step alone.
 */
#include "export/pdf_renderer.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export/fonts.hpp"
#include "export/layout.hpp"
#include "media/image_codec.hpp"

namespace tully::exporter {

namespace {

// cairo's write callback: each chunk is appended to the std::string passed as closure, and no
// write ever reports a failure.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo takes ISO-8601 without fractions: "2026-03-01T09:00:00Z".
std::string pdf_date(const std::string& iso) {
  // Keeps the first 19 characters, date and time to the second, and appends Z, dropping any
  // fraction after them; a shorter or empty string gives empty, which set_metadata then skips.
  if (iso.size() < 19) return "";
  return iso.substr(0, 19) + "Z";
}

// A value inside a single-quoted cairo tag attribute: quotes and backslashes escaped.
std::string quoted_attribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each quote or backslash gets a backslash before it, so O'Brien becomes O\'Brien and cannot
    // end the uri='...' value early.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void set_metadata(cairo_surface_t* surface, const Metadata& m) {
  auto set = [surface](cairo_pdf_metadata_t key, const std::string& value) {
    if (!value.empty()) cairo_pdf_surface_set_metadata(surface, key, value.c_str());
  };
  set(CAIRO_PDF_METADATA_TITLE, m.title);
  set(CAIRO_PDF_METADATA_AUTHOR, m.author);
  set(CAIRO_PDF_METADATA_SUBJECT, m.subject);
  set(CAIRO_PDF_METADATA_KEYWORDS, m.keywords);
  set(CAIRO_PDF_METADATA_CREATOR, "TullyForge");
  set(CAIRO_PDF_METADATA_CREATE_DATE, pdf_date(m.created));
  set(CAIRO_PDF_METADATA_MOD_DATE, pdf_date(m.modified));
}

void fill_rect(cairo_t* cr, const Color& c, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

struct PngReader {
  const std::string* bytes;
  std::size_t at = 0;
};

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // A request that runs past the end of the bytes fails the read, and cairo then reports the
  // failure through the returned surface's status.
  if (reader->at + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The picture as a cairo surface. A JPEG is decoded for cairo's own use, and its file is attached as the surface's
// MIME data, so the PDF embeds the original JPEG stream (DCTDecode) instead of re-compressing the pixels.
cairo_surface_t* picture_surface(const ImageBlock& image) {
  if (image.mime == "image/png") {
    PngReader reader{&image.bytes};
    return cairo_image_surface_create_from_png_stream(read_png_bytes, &reader);
  }
  media::Image decoded;
  try {
    decoded = media::decode_image(image.bytes);
  } catch (const media::ImageError& error) {
    throw RenderFailure(std::string("a picture could not be read: ") + error.what());
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, decoded.width, decoded.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // cairo needs a flush before its pixel memory is written directly and mark_dirty afterwards, so
  // it drops any cached copy of the old contents.
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < decoded.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* p = &decoded.rgba[static_cast<std::size_t>(y) * decoded.width * 4];
    // RGB24 keeps one native-endian 32-bit word per pixel with the top byte unused; alpha is
    // dropped, so a pixel (255, 128, 0, any) becomes 0x00FF8000.
    for (int x = 0; x < decoded.width; ++x, p += 4)
      row[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  cairo_surface_mark_dirty(surface);
  // cairo keeps the MIME data pointer and frees it with std::free when the surface lets go of it,
  // so it gets its own malloc'd copy; if malloc fails the picture is still drawn, only without the
  // JPEG stream attached.
  auto* copy = static_cast<unsigned char*>(std::malloc(image.bytes.size()));
  if (copy != nullptr) {
    std::memcpy(copy, image.bytes.data(), image.bytes.size());
    cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, image.bytes.size(), std::free, copy);
  }
  return surface;
}

void draw_picture(cairo_t* cr, const PlacedLine& line) {
  const ImageBlock& image = *line.image;
  cairo_surface_t* surface = picture_surface(image);
  const cairo_status_t status = cairo_surface_status(surface);
  // This catches both a PNG that failed to load and an image surface that could not be created;
  // the surface is destroyed before throwing either way.
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw RenderFailure(std::string("a picture could not be read: ") + cairo_status_to_string(status));
  }
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  cairo_save(cr);
  cairo_translate(cr, line.x, line.y);
  // Scales the picture's pixel size to the placed box: a 400×200 image in a 100×50 box draws at
  // 0.25 on both axes; save and restore keep that transform from reaching later lines.
  cairo_scale(cr, line.width / width, line.height / height);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void draw_line(cairo_t* cr, const PlacedLine& line) {
  if (line.image) {
    draw_picture(cr, line);
    return;
  }
  if (!line.layout) {
    if (line.width > 0 && line.height > 0) fill_rect(cr, line.fill, line.x, line.y, line.width, line.height);
    return;
  }
  PangoLayoutLine* layout_line = pango_layout_get_line_readonly(line.layout.get(), line.line_index);
  if (layout_line == nullptr) return;
  cairo_tag_begin(cr, line.tag.c_str(), "");
  // pango_cairo_show_layout_line draws with the current point as the baseline, so the line's top
  // plus its baseline offset is used.
  cairo_move_to(cr, line.x, line.y + line.baseline);
  pango_cairo_show_layout_line(cr, layout_line);
  cairo_tag_end(cr, line.tag.c_str());
  for (const auto& link : line.links) {
    if (link.x1 - link.x0 < 0.5) continue;  // a link's piece that ends at a line break
    char rect[160];
    // Link offsets are relative to line.x and the box spans the full line height: with x 72, x0 10
    // and x1 60 the rect is [82.00 y 50.00 height].
    std::snprintf(rect, sizeof rect, "rect=[%.2f %.2f %.2f %.2f] ", line.x + link.x0, line.y, link.x1 - link.x0,
                  line.height);
    const std::string attributes = std::string(rect) + "uri='" + quoted_attribute(link.url) + "'";
    // An empty link tag with a rect attribute makes cairo place a link annotation over that area
    // without wrapping any content.
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
  }
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PangoContextDeleter {
  void operator()(PangoContext* c) const { g_object_unref(c); }
};

void check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) throw RenderFailure(std::string("cairo: ") + cairo_status_to_string(status));
}

}  // namespace

RenderedPdf render_pdf(const Document& document) {
  const auto size = page_dimensions(document.page_size);
  RenderedPdf result;
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &bytes, size.width, size.height));
  check(cairo_surface_status(surface.get()));
  set_metadata(surface.get(), document.metadata);
  std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
  check(cairo_status(cr.get()));

  std::unique_ptr<PangoContext, PangoContextDeleter> context(new_layout_context());
  const LaidOutDocument laid = lay_out(document, context.get());
  // Only a page colour other than white gets a background fill; a white theme draws none.
  const bool coloured_page = document.theme.page.to_hex() != 0xFFFFFF;
  // The structure tree needs a root: without it the file is not marked as tagged.
  cairo_tag_begin(cr.get(), "Document", "");
  for (std::size_t i = 0; i < laid.pages.size(); ++i) {
    // Workaround: cairo 1.16 turns a fill that covers the whole page into a page clear, which breaks the open
    // structure tags ("invalid tag nesting") on Letter. The background stops a hundredth of a point short of the
    // bottom edge; drop that once the shipped cairo no longer does this.
    if (coloured_page) fill_rect(cr.get(), document.theme.page, 0, 0, size.width, size.height - 0.01);
    for (const auto& line : laid.pages[i].items) draw_line(cr.get(), line);
    if (i + 1 == laid.pages.size()) cairo_tag_end(cr.get(), "Document");
    cairo_show_page(cr.get());
  }
  for (const auto& entry : laid.outline) {
    char destination[96];
    std::snprintf(destination, sizeof destination, "page=%d pos=[%.2f %.2f]", entry.page, entry.x, entry.y);
    cairo_pdf_surface_add_outline(surface.get(), CAIRO_PDF_OUTLINE_ROOT, entry.title.c_str(), destination,
                                  static_cast<cairo_pdf_outline_flags_t>(0));
  }
  // cairo errors are sticky on the context, so this one check reports a failure from any earlier
  // drawing call.
  check(cairo_status(cr.get()));
  // The context is released before finish, which writes the rest of the file through the callback
  // into bytes; bytes is moved into the result only after the status check passes.
  cr.reset();
  cairo_surface_finish(surface.get());
  check(cairo_surface_status(surface.get()));
  result.bytes = std::move(bytes);
  result.pages = static_cast<int>(laid.pages.size());
  result.missing_glyphs = laid.missing_glyphs;
  return result;
}

int count_pages(const Document& document) {
  // Runs the same lay_out call as render_pdf with a fresh context but draws nothing, giving the
  // page count without building a PDF.
  std::unique_ptr<PangoContext, PangoContextDeleter> context(new_layout_context());
  return static_cast<int>(lay_out(document, context.get()).pages.size());
}

}  // namespace tully::exporter

#include "export/pdf_renderer.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <cstdio>

#include "export/fonts.hpp"
#include "export/layout.hpp"

namespace tully::exporter {

namespace {

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo takes ISO-8601 without fractions: "2026-03-01T09:00:00Z".
std::string pdf_date(const std::string& iso) {
  if (iso.size() < 19) return "";
  return iso.substr(0, 19) + "Z";
}

// A value inside a single-quoted cairo tag attribute: quotes and backslashes escaped.
std::string quoted_attribute(const std::string& text) {
  std::string out;
  for (char c : text) {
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

void draw_line(cairo_t* cr, const PlacedLine& line) {
  if (!line.layout) {
    if (line.width > 0 && line.height > 0) fill_rect(cr, line.fill, line.x, line.y, line.width, line.height);
    return;
  }
  PangoLayoutLine* layout_line = pango_layout_get_line_readonly(line.layout.get(), line.line_index);
  if (layout_line == nullptr) return;
  cairo_tag_begin(cr, line.tag.c_str(), "");
  cairo_move_to(cr, line.x, line.y + line.baseline);
  pango_cairo_show_layout_line(cr, layout_line);
  for (const auto& link : line.links) {
    char rect[160];
    std::snprintf(rect, sizeof rect, "rect=[%.2f %.2f %.2f %.2f] ", line.x + link.x0, line.y, link.x1 - link.x0,
                  line.height);
    const std::string attributes = std::string(rect) + "uri='" + quoted_attribute(link.url) + "'";
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
  }
  cairo_tag_end(cr, line.tag.c_str());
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
  const bool coloured_page = document.theme.page.to_hex() != 0xFFFFFF;
  for (const auto& page : laid.pages) {
    if (coloured_page) fill_rect(cr.get(), document.theme.page, 0, 0, size.width, size.height);
    for (const auto& line : page.items) draw_line(cr.get(), line);
    cairo_show_page(cr.get());
  }
  for (const auto& entry : laid.outline) {
    char destination[96];
    std::snprintf(destination, sizeof destination, "page=%d pos=[%.2f %.2f]", entry.page, entry.x, entry.y);
    cairo_pdf_surface_add_outline(surface.get(), CAIRO_PDF_OUTLINE_ROOT, entry.title.c_str(), destination,
                                  static_cast<cairo_pdf_outline_flags_t>(0));
  }
  check(cairo_status(cr.get()));
  cr.reset();
  cairo_surface_finish(surface.get());
  check(cairo_surface_status(surface.get()));
  result.bytes = std::move(bytes);
  result.pages = static_cast<int>(laid.pages.size());
  result.missing_glyphs = laid.missing_glyphs;
  return result;
}

int count_pages(const Document& document) {
  std::unique_ptr<PangoContext, PangoContextDeleter> context(new_layout_context());
  return static_cast<int>(lay_out(document, context.get()).pages.size());
}

}  // namespace tully::exporter

#include "export/fonts.hpp"

#include <pango/pangocairo.h>

#include "export/themes.hpp"

namespace tully::exporter {

namespace {

PangoFontMap* thread_font_map() {
  // Lives as long as the thread: each render-pool thread keeps its font cache warm between exports.
  thread_local struct Holder {
    PangoFontMap* map = pango_cairo_font_map_new();
    ~Holder() { g_object_unref(map); }
  } holder;
  return holder.map;
}

}  // namespace

PangoContext* new_layout_context() {
  PangoContext* context = pango_font_map_create_context(thread_font_map());
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  return context;
}

void warm_fonts() {
  PangoContext* context = new_layout_context();
  for (const auto& name : theme_names()) {
    const Theme theme = theme_named(name);
    for (const auto& family : {theme.heading_font, theme.body_font}) {
      PangoFontDescription* description = pango_font_description_from_string(family.c_str());
      pango_font_description_set_absolute_size(description, 10 * PANGO_SCALE);
      if (PangoFont* font = pango_context_load_font(context, description)) g_object_unref(font);
      pango_font_description_free(description);
    }
  }
  g_object_unref(context);
}

}  // namespace tully::exporter

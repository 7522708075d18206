/*
 * Gives each render thread its own pango font map and hands out layout contexts on it at 72 dpi
 * with no hinting. warm_fonts builds one such context and loads every theme's heading and body
 * family at 10 points, then drops the fonts, so fontconfig and the map's caches are filled before
 * real exports. missing_theme_fonts gathers those same families, and missing_font_families checks
 * them by name, ignoring case, against the families that a fresh font map lists.
 */
#include "export/fonts.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

#include "export/themes.hpp"

namespace tully::exporter {

namespace {

PangoFontMap* thread_font_map() {
  // Lives as long as the thread: each render-pool thread keeps its font cache warm between exports.
  thread_local struct Holder {
    // Created on the thread's first call and released when that thread exits.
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
  // Pango copies the options, so they are destroyed right after being set.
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
      // Loading needs a concrete size; the fonts are released at once, so only the caches keep the
      // effect.
      pango_font_description_set_absolute_size(description, 10 * PANGO_SCALE);
      if (PangoFont* font = pango_context_load_font(context, description)) g_object_unref(font);
      pango_font_description_free(description);
    }
  }
  g_object_unref(context);
}

std::vector<std::string> missing_font_families(const std::vector<std::string>& families) {
  // A font map of its own: the check runs once, off the render threads.
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoFontFamily** installed = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &installed, &count);
  std::vector<std::string> missing;
  for (const auto& family : families) {
    // glib's ASCII case-insensitive compare, so "serif" matches "Serif".
    const bool found = std::any_of(installed, installed + count, [&](PangoFontFamily* f) {
      return g_ascii_strcasecmp(pango_font_family_get_name(f), family.c_str()) == 0;
    });
    // The linear find drops a family that was already reported, so a family shared by several
    // themes is listed once.
    if (!found && std::find(missing.begin(), missing.end(), family) == missing.end()) missing.push_back(family);
  }
  // Only the array is freed; the family objects belong to the map.
  g_free(installed);
  g_object_unref(map);
  return missing;
}

std::vector<std::string> missing_theme_fonts() {
  std::vector<std::string> families;
  for (const auto& name : theme_names()) {
    const Theme theme = theme_named(name);
    families.push_back(theme.heading_font);
    families.push_back(theme.body_font);
  }
  return missing_font_families(families);
}

}  // namespace tully::exporter

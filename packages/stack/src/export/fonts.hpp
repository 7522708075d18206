// Fonts for the writers. Each render thread has its own PangoCairo font map (pango font maps are not thread-safe);
// warm_fonts() loads every theme's families once, so the first export does not pay for fontconfig's start.
// Fontconfig fills in the scripts a family lacks (Noto Sans CJK, Arabic, Hebrew, Noto Color Emoji).
#pragma once

#include <string>
#include <vector>

typedef struct _PangoContext PangoContext;

namespace tully::exporter {

// A new context on this thread's font map, at 72 dpi (one unit is one point) with hinting of metrics off, so
// layout does not depend on the output device. The caller unrefs it.
PangoContext* new_layout_context();

// Loads the themes' font families on the calling thread's font map (and fontconfig's cache for every thread).
void warm_fonts();

// Those of `families` that no installed font provides (compared without regard to case), each once, in the order
// given. Fontconfig would quietly draw them in another font.
std::vector<std::string> missing_font_families(const std::vector<std::string>& families);

// Every theme's heading and body family that is not installed, each once.
std::vector<std::string> missing_theme_fonts();

}  // namespace tully::exporter

// Fonts for the writers. Each render thread has its own PangoCairo font map (pango font maps are not thread-safe);
// warm_fonts() loads every theme's families once, so the first export does not pay for fontconfig's start.
// Fontconfig fills in the scripts a family lacks (Noto Sans CJK, Arabic, Hebrew, Noto Color Emoji).
#pragma once

typedef struct _PangoContext PangoContext;

namespace tully::exporter {

// A new context on this thread's font map, at 72 dpi (one unit is one point) with hinting of metrics off, so
// layout does not depend on the output device. The caller unrefs it.
PangoContext* new_layout_context();

// Loads the themes' font families on the calling thread's font map (and fontconfig's cache for every thread).
void warm_fonts();

}  // namespace tully::exporter

/*
 * Builds each named theme as a fresh Theme value: base fills the name and five colour fields from
 * packed RGB values. Each builder then overrides fonts, sizes, header style, rules, bullets and
 * tag layout. theme_named picks a builder by exact name, with modern as the fallback, and
 * theme_names lists the same eight names.
 */
#include "export/themes.hpp"

namespace tully::exporter {

namespace {

Theme base(const char* name, unsigned primary, unsigned accent, unsigned secondary, unsigned text) {
  Theme t;
  t.name = name;
  t.heading = Color::hex(primary);
  t.accent = Color::hex(accent);
  t.muted = Color::hex(secondary);
  // The secondary colour serves both muted text and rules; themes that want accent-coloured rules
  // override rule afterwards.
  t.rule = Color::hex(secondary);
  t.text = Color::hex(text);
  return t;
}

Theme modern() {
  Theme t = base("modern", 0x2961FF, 0x009687, 0x636363, 0x212121);
  t.heading_font = t.body_font = "Inter";
  t.tags = TagLayout::two_columns;
  return t;
}

Theme classic() {
  Theme t = base("classic", 0x333333, 0x737373, 0x595959, 0x1F1F1F);
  t.heading_font = t.body_font = "Liberation Serif";
  t.body_size = 10.5;
  t.tags = TagLayout::two_columns;
  return t;
}

Theme creative() {
  Theme t = base("creative", 0xE81F63, 0xFF9900, 0x595959, 0x212121);
  t.heading_font = t.body_font = "Lato";
  t.header = HeaderStyle::centred;
  t.header_rule = 4.5;
  t.rule = t.accent;
  t.full_width_rule = false;
  t.tags = TagLayout::inline_tags;
  return t;
}

Theme minimal() {
  Theme t = base("minimal", 0x424242, 0x8C8C8C, 0x757575, 0x1F1F1F);
  t.heading_font = t.body_font = "Noto Sans";
  t.header_rule = 0;
  t.heading_rule = false;
  t.line_gap = 4;
  t.bullet = "–";
  t.tags = TagLayout::inline_tags;
  return t;
}

Theme google_xyz() {
  Theme t = base("google-xyz", 0x4285F5, 0x33A854, 0x5E6369, 0x212124);
  t.heading_font = t.body_font = "Noto Sans";
  t.body_size = 9.5;
  t.heading_size = 11.5;
  t.name_size = 20;
  t.line_gap = 0.5;
  t.tags = TagLayout::inline_tags;
  return t;
}

Theme gaming() {
  Theme t = base("gaming", 0x8A2BE3, 0xFF0063, 0x00FF87, 0xF0F0F0);
  t.heading_font = "Noto Sans";
  t.body_font = "Noto Sans";
  t.condensed_headings = true;
  t.uppercase_headings = true;
  // A page colour other than white makes render_pdf fill every page, and uppercase headings make
  // the reading check expect level-1 headings in capitals.
  t.page = Color::hex(0x1A1A24);
  t.heading = Color::hex(0x00FF87);
  t.muted = Color::hex(0xB8B8C8);
  t.banner = Color::hex(0x8A2BE3);
  t.banner_text = Color::hex(0xF0F0F0);
  t.header = HeaderStyle::banner;
  t.rule = t.accent;
  t.tags = TagLayout::grouped;
  t.bullet = "▸";
  return t;
}

Theme executive() {
  Theme t = base("executive", 0x1A247D, 0xC9B038, 0x595959, 0x1F1F1F);
  t.heading_font = "Liberation Serif";
  t.body_font = "Liberation Sans";
  t.header = HeaderStyle::centred;
  t.header_rule = 4.5;
  t.rule = t.accent;
  t.heading_size = 13.5;
  t.tags = TagLayout::two_columns;
  return t;
}

Theme technical() {
  Theme t = base("technical", 0x00695C, 0x0378BD, 0x595959, 0x1F1F1F);
  t.heading_font = "JetBrains Mono";
  t.body_font = "Noto Sans";
  t.tags = TagLayout::grouped;
  t.dates_right = true;
  t.bullet = "›";
  return t;
}

}  // namespace

const std::vector<std::string>& theme_names() {
  // Built once, on first use, and shared by every caller.
  static const std::vector<std::string> names = {"modern", "classic", "creative", "minimal",
                                                 "google-xyz", "gaming", "executive", "technical"};
  return names;
}

// Exact, case-sensitive comparison: "Modern", an empty name or any other unlisted string falls
// through to modern.
Theme theme_named(std::string_view name) {
  if (name == "classic") return classic();
  if (name == "creative") return creative();
  if (name == "minimal") return minimal();
  if (name == "google-xyz") return google_xyz();
  if (name == "gaming") return gaming();
  if (name == "executive") return executive();
  if (name == "technical") return technical();
  return modern();
}

}  // namespace tully::exporter

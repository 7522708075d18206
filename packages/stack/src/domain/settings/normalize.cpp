// Reading a settings record: the field table gives every member its rule and default; the rules of the custom rows
// live here.

#include "domain/settings/internal.hpp"

namespace tully::domain {
namespace settings_detail {
namespace {

// Rejects blank URLs and any text containing ".test" or "example.com" anywhere, so the portal
// keeps its default URL.
bool portal_url_usable(const std::string& url) {
  return !is_blank(url) && url.find(".test") == std::string::npos && url.find("example.com") == std::string::npos;
}

}  // namespace

// Only keys whose default is a string can be replaced; the result always has exactly the keys of
// defaults.
json texts_over(const json& defaults, const json* given) {
  json out = defaults;
  if (given == nullptr || !given->is_object()) return out;
  for (auto& [key, fallback] : out.items()) {
    if (!fallback.is_string()) continue;
    if (auto text = text_member(*given, key)) fallback = *text;
  }
  return out;
}

// Always the six portals in their order; a received entry is matched by id, or by position when
// its id is not one of the six.
json read_gaming_portals(const json* given) {
  // Example: given [{id:"grackle", enabled:true}]. At position 0 (hitmarker) no id matches, and
  // the entry at position 0 names a known id, so it is not used positionally and hitmarker keeps
  // its default. At position 1 grackle matches by id and becomes enabled.
  json defaults = gaming_portals();
  if (given == nullptr || !given->is_array()) return defaults;
  for (std::size_t position = 0; position < defaults.size(); ++position) {
    json& portal = defaults[position];
    const json* match = nullptr;
    for (const auto& entry : *given) {
      // The loop does not stop at the first match, so when ids repeat the last entry wins.
      if (entry.is_object() && entry.value("id", json()) == portal["id"]) match = &entry;
    }
    if (match == nullptr && position < given->size() && (*given)[position].is_object()) {
      auto id = text_member((*given)[position], "id");
      if (!id || !is_one_of(*id, kPortalIds)) match = &(*given)[position];
    }
    if (match == nullptr) continue;
    for (const char* key : {"name", "source"}) {
      // name and source are stored trimmed; fields not given keep the default portal's values.
      if (auto text = text_member(*match, key)) portal[key] = trim(*text);
    }
    if (auto url = text_member(*match, "fallbackUrl"); url && portal_url_usable(*url)) {
      portal["fallbackUrl"] = trim(*url);
    }
    // enabled changes only when the entry holds a boolean.
    if (auto enabled = bool_member(*match, "enabled")) portal["enabled"] = *enabled;
  }
  return defaults;
}

// Keeps every string value under a non-blank key; values are kept as given, blank ones included.
json read_content_overrides(const json* given) {
  json overrides = json::object();
  if (given == nullptr || !given->is_object()) return overrides;
  for (const auto& [key, text] : given->items()) {
    if (!is_blank(key) && text.is_string()) overrides[key] = text;
  }
  return overrides;
}

std::string normalize_theme(const json* theme) {
  if (theme == nullptr || !theme->is_string()) return "corporate";
  std::string name = trim(theme->get<std::string>());
  // Only the trimmed names "business" and "tully-dark" select "business"; every other text, and
  // any non-string value, becomes "corporate".
  return name == "business" || name == "tully-dark" ? "business" : "corporate";
}

json read_routing(const json* routing, std::string_view preferred_provider) {
  json out = json::object();
  bool is_record = routing != nullptr && routing->is_object();
  // Every purpose in ai::kPurposes gets an entry. Without a routing object the provider is
  // "local"; with one, purposes it lacks use preferred_provider. Example: {chat:{provider:"x"}}
  // gives chat "local" because "x" is not a provider id, while other purposes take
  // preferred_provider.
  for (auto purpose_view : ai::kPurposes) {
    std::string purpose(purpose_view);
    json entry = {{"provider", is_record ? std::string(preferred_provider) : "local"}};
    if (is_record) {
      if (const json* given = member(*routing, purpose); given && given->is_object()) {
        if (const json* provider = member(*given, "provider"); provider && provider->is_string()) {
          entry["provider"] = enum_member(*given, "provider", kProviderIds).value_or("local");
        }
        if (auto model = text_member(*given, "model")) entry["model"] = trim(*model);
      }
    }
    out[purpose] = std::move(entry);
  }
  return out;
}

json read_diagnostics(const json* diagnostics) {
  json out = json::object();
  if (diagnostics == nullptr || !diagnostics->is_object()) return out;
  // Only entries under known provider ids are kept. An unknown code becomes "error" and a missing
  // checkedAt becomes the epoch text, so every kept diagnostic has all four required members.
  for (auto id_view : kProviderIds) {
    std::string id(id_view);
    const json* entry = member(*diagnostics, id);
    if (entry == nullptr || !entry->is_object()) continue;
    json diagnostic = {
        {"provider", enum_member(*entry, "provider", kProviderIds).value_or(id)},
        {"code", enum_member(*entry, "code",
                             {"healthy", "unconfigured", "unreachable", "empty-model-list", "invalid-model", "timeout",
                              "error"})
                     .value_or("error")},
        {"checkedAt", text_member(*entry, "checkedAt").value_or("1970-01-01T00:00:00.000Z")},
        {"availableModels", text_list_member(*entry, "availableModels")},
    };
    for (const char* key : {"endpoint", "selectedModel", "message"}) {
      if (auto text = text_member(*entry, key)) diagnostic[key] = *text;
    }
    out[id] = std::move(diagnostic);
  }
  return out;
}

}  // namespace settings_detail

// The whole record is read through the settings table, so unknown members are dropped and missing
// ones take their defaults.
json normalize_settings(const json& record) {
  return settings_detail::read_record(settings_detail::settings_table(), &record);
}

}  // namespace tully::domain

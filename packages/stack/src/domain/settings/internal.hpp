// Pieces shared by the settings rules (the field table and its custom rows); not part of the settings interface.
#pragma once

#include "domain/settings/field_table.hpp"
#include "domain/settings/settings.hpp"

namespace tully::domain::settings_detail {

inline const std::initializer_list<std::string_view> kProviderIds = {"local", "gemini", "claude", "openai",
                                                                     "huggingface"};
inline const std::initializer_list<std::string_view> kLanguages = {"en-US", "es-ES", "fr-FR", "ja-JP"};
// The paper of exported documents; auto: Letter for en-US, A4 for the other languages.
inline const std::initializer_list<std::string_view> kDocumentPageSizes = {"auto", "a4", "letter"};
inline const std::initializer_list<std::string_view> kBrowsers = {"chrome", "chromium", "edge"};
inline const std::initializer_list<std::string_view> kSpeechProviders = {"browser", "openai", "huggingface", "local",
                                                                         "custom"};
inline const std::initializer_list<std::string_view> kAudioFormats = {"mp3", "wav"};
inline const std::initializer_list<std::string_view> kBoardTypes = {
    "greenhouse", "lever", "recruitee", "workable", "ashby", "smartrecruiters", "teamtailor", "workday"};
inline const std::initializer_list<std::string_view> kPortalIds = {
    "hitmarker", "grackle", "workwithindies", "remotegamejobs", "gamesjobsdirect", "pocketgamer"};
inline const std::initializer_list<std::string_view> kEmailSecurity = {"tls", "starttls", "plain"};
inline const std::initializer_list<std::string_view> kEmailAuthMethods = {"plain", "login"};
inline const std::initializer_list<std::string_view> kNotificationFlags = {"achievements", "dailyChallenges", "levelUp",
                                                                           "jobAlerts"};
inline const std::initializer_list<std::string_view> kColourTokens = {
    "base100",   "base200",          "base300", "baseContent",    "primary", "primaryContent",
    "secondary", "secondaryContent", "accent",  "accentContent",  "neutral", "neutralContent",
    "info",      "infoContent",      "success", "successContent", "warning", "warningContent",
    "error",     "errorContent"};
inline const std::initializer_list<std::string_view> kSizeTokens = {"radiusSelector", "radiusField", "radiusBox",
                                                                    "sizeSelector",   "sizeField",   "border"};
inline const std::initializer_list<std::string_view> kSwitchTokens = {"depth", "noise"};

// Pieces of the field table's custom rows (settings_table.cpp).
json light_theme();
json dark_theme();
json gaming_portals();
json default_board_templates();

// A non-blank text of `given` replaces the default of the same key; other keys are ignored.
json texts_over(const json& defaults, const json* given);
std::string normalize_theme(const json* theme);
json read_routing(const json* routing, std::string_view preferred_provider);
json read_diagnostics(const json* diagnostics);
json read_gaming_portals(const json* given);
json read_content_overrides(const json* given);

void check_email_address(const json& value, const std::string& path, FieldErrors& errors);
void check_theme_tokens(const json& value, const std::string& path, FieldErrors& errors);
void check_content_overrides(const json& value, const std::string& path, FieldErrors& errors);
void check_board_templates(const json& value, const std::string& path, FieldErrors& errors);
void check_routing(const json& value, const std::string& path, FieldErrors& errors);
json routing_schema();

// Field checks for a PUT /api/settings body (secrets and the local endpoint are checked apart).
FieldErrors validate_settings_body(const json& body);

bool is_http_url(std::string_view text);

}  // namespace tully::domain::settings_detail

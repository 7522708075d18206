// Pieces shared by the settings_*.cpp files; not part of the settings interface.
#pragma once

#include "domain/settings/settings.hpp"

namespace tully::domain::settings_detail {

inline const std::initializer_list<std::string_view> kProviderIds = {"local", "gemini", "claude", "openai",
                                                                     "huggingface"};
inline const std::initializer_list<std::string_view> kLanguages = {"en-US", "es-ES", "fr-FR", "ja-JP"};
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

json default_brand();
json default_speech();
json default_job_providers();
json default_automation();
json default_email_transport();
json default_notifications();

std::string normalize_theme(const json* theme);
json normalize_brand(const json* brand);
json normalize_automation(const json* automation);
json normalize_email_transport(const json* transport);
json normalize_routing(const json* routing, std::string_view preferred_provider);
json normalize_diagnostics(const json* diagnostics);

// Field checks for a PUT /api/settings body (secrets and the local endpoint are checked apart).
FieldErrors validate_settings_body(const json& body);

bool is_http_url(std::string_view text);

}  // namespace tully::domain::settings_detail

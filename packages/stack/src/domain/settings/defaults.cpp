#include "domain/settings/internal.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::domain {
namespace settings_detail {
namespace {

// Both themes share one shape; only the colours and the noise differ.
json with_shape(json colours, const char* noise) {
  colours.update({
      {"radiusSelector", "0.5rem"},
      {"radiusField", "0.5rem"},
      {"radiusBox", "1rem"},
      {"sizeSelector", "0.25rem"},
      {"sizeField", "0.25rem"},
      {"border", "1px"},
      {"depth", "1"},
      {"noise", noise},
  });
  return colours;
}

json light_theme() {
  return with_shape({
      {"base100", "oklch(99% 0.005 255)"},
      {"base200", "oklch(96% 0.008 255)"},
      {"base300", "oklch(92% 0.012 255)"},
      {"baseContent", "oklch(22% 0.025 255)"},
      {"primary", "oklch(42% 0.17 260)"},
      {"primaryContent", "oklch(98% 0.01 260)"},
      {"secondary", "oklch(40% 0.11 210)"},
      {"secondaryContent", "oklch(98% 0.01 210)"},
      {"accent", "oklch(45% 0.13 150)"},
      {"accentContent", "oklch(98% 0.01 150)"},
      {"neutral", "oklch(30% 0.02 260)"},
      {"neutralContent", "oklch(95% 0.01 260)"},
      {"info", "oklch(44% 0.13 240)"},
      {"infoContent", "oklch(98% 0.01 240)"},
      {"success", "oklch(44% 0.12 155)"},
      {"successContent", "oklch(98% 0.01 155)"},
      {"warning", "oklch(78% 0.15 90)"},
      {"warningContent", "oklch(18% 0.035 90)"},
      {"error", "oklch(45% 0.16 30)"},
      {"errorContent", "oklch(98% 0.01 30)"},
  }, "0");
}

json dark_theme() {
  return with_shape({
      {"base100", "oklch(14% 0.02 260)"},
      {"base200", "oklch(11% 0.024 260)"},
      {"base300", "oklch(8% 0.028 260)"},
      {"baseContent", "oklch(95% 0.015 260)"},
      {"primary", "oklch(72% 0.16 260)"},
      {"primaryContent", "oklch(16% 0.02 260)"},
      {"secondary", "oklch(70% 0.11 210)"},
      {"secondaryContent", "oklch(16% 0.02 210)"},
      {"accent", "oklch(74% 0.13 150)"},
      {"accentContent", "oklch(16% 0.02 150)"},
      {"neutral", "oklch(26% 0.02 260)"},
      {"neutralContent", "oklch(92% 0.01 260)"},
      {"info", "oklch(72% 0.12 240)"},
      {"infoContent", "oklch(15% 0.02 240)"},
      {"success", "oklch(74% 0.12 155)"},
      {"successContent", "oklch(15% 0.02 155)"},
      {"warning", "oklch(82% 0.14 90)"},
      {"warningContent", "oklch(15% 0.03 90)"},
      {"error", "oklch(72% 0.15 30)"},
      {"errorContent", "oklch(15% 0.03 30)"},
  }, "1");
}

json gaming_portals() {
  auto portal = [](const char* id, const char* name, const char* url, bool enabled) {
    return json{{"id", id}, {"name", name}, {"source", id}, {"fallbackUrl", url}, {"enabled", enabled}};
  };
  return json::array({
      portal("hitmarker", "Hitmarker", "https://hitmarker.net/jobs", true),
      portal("grackle", "GrackleHQ", "https://gracklehq.com/jobs", false),
      portal("workwithindies", "Work With Indies", "https://www.workwithindies.com/", false),
      portal("remotegamejobs", "RemoteGameJobs", "https://remotegamejobs.com/", false),
      portal("gamesjobsdirect", "GamesJobsDirect", "https://www.gamesjobsdirect.com/", false),
      portal("pocketgamer", "PocketGamer Jobs", "https://www.pocketgamer.biz/jobs/", false),
  });
}

}  // namespace

json default_brand() {
  return {
      {"name", "TullyForge"},
      {"assistantName", "Tully"},
      {"apiName", "TullyForge API"},
      {"logoPath", "/favicon.svg"},
      {"faviconPath", "/favicon.svg"},
      {"typography",
       {{"fontStylesheetUrl", ""},
        {"displayFontFamily", R"("Space Grotesk", "Avenir Next", "Segoe UI", sans-serif)"},
        {"bodyFontFamily", R"("DM Sans", "Inter", "Segoe UI", sans-serif)"},
        {"monoFontFamily",
         R"("JetBrains Mono", "SFMono-Regular", "SF Mono", Consolas, "Liberation Mono", monospace)"}}},
      {"lightTheme", light_theme()},
      {"darkTheme", dark_theme()},
      {"content",
       {{"tagline", "Career OS for Game Industry Hiring"},
        {"defaultTitle", "Career OS for Game Industry Hiring"},
        {"defaultDescription",
         "Plan applications, tailor resumes, prep interviews, and run job-search automation from one workspace "
         "built for game industry hiring."},
        {"contentOverrides", json::object()}}},
  };
}

json default_speech() {
  return {
      {"locale", "en-US"},
      {"stt", {{"provider", "local"}, {"model", "whisper-tiny"}, {"endpoint", "http://127.0.0.1:8090/v1"}}},
      {"tts",
       {{"provider", "local"},
        {"model", "kokoro"},
        {"endpoint", "http://127.0.0.1:8880/v1"},
        {"voice", "af_heart"},
        {"format", "wav"}}},
  };
}

json default_job_providers() {
  return {
      {"providerTimeoutMs", 5000},
      {"companyBoardResultLimit", 50},
      {"gamingBoardResultLimit", 50},
      {"unknownLocationLabel", "Unknown location"},
      {"unknownCompanyLabel", "Unknown company"},
      {"greenhouseApiBaseUrl", "https://boards-api.greenhouse.io"},
      {"leverApiBaseUrl", "https://api.lever.co"},
      {"greenhouseMaxPages", 5},
      {"leverMaxPages", 5},
      {"greenhouseBoards", json::array()},
      {"leverCompanies", json::array()},
      {"companyBoardApiTemplates",
       {{"greenhouse", "https://boards-api.greenhouse.io/v1/boards/{token}/jobs?content=true"},
        {"lever", "https://api.lever.co/v0/postings/{token}?mode=json"},
        {"recruitee", "https://{token}.recruitee.com/api/offers"},
        {"workable", "https://apply.workable.com/api/v3/accounts/{token}/jobs"},
        {"ashby", "https://jobs.ashbyhq.com/api/non-user-graphql?organizationSlug={token}"},
        {"smartrecruiters", "https://api.smartrecruiters.com/v1/companies/{token}/postings"},
        {"teamtailor", "https://api.teamtailor.com/v1/jobs?filter[company]={token}"},
        {"workday", "https://{token}.myworkdayjobs.com/wday/cxs/{token}/jobs"}}},
      {"companyBoards", json::array()},
      {"gamingPortals", gaming_portals()},
  };
}

json default_automation() {
  return {
      {"headless", true},
      {"defaultTimeout", 90},
      {"screenshotRetention", 7},
      {"maxConcurrentRuns", 1},
      {"defaultBrowser", "chrome"},
      {"enableSmartSelectors", true},
      {"autoSaveScreenshots", true},
      {"speech", default_speech()},
      {"jobProviders", default_job_providers()},
  };
}

json default_email_transport() {
  return {
      {"host", ""},
      {"port", 587},
      {"connectionTimeoutSeconds", 15},
      {"security", "starttls"},
      {"authMethod", "plain"},
      {"username", ""},
      {"fromName", ""},
      {"fromEmail", ""},
  };
}

json default_notifications() {
  return {{"achievements", true}, {"dailyChallenges", true}, {"levelUp", true}, {"jobAlerts", true}};
}

}  // namespace settings_detail

json default_settings() {
  using namespace settings_detail;
  json routing = json::object();
  for (auto purpose : ai::kPurposes) routing[std::string(purpose)] = {{"provider", "local"}};
  return {
      {"id", kSettingsId},
      {"preferredProvider", "local"},
      {"aiRouting", std::move(routing)},
      {"providerDiagnostics", json::object()},
      {"theme", "corporate"},
      {"language", "en-US"},
      {"brandSettings", default_brand()},
      {"notifications", default_notifications()},
      {"automationSettings", default_automation()},
      {"jobTaxonomy", default_job_taxonomy()},
      {"emailTransportSettings", default_email_transport()},
  };
}

}  // namespace tully::domain

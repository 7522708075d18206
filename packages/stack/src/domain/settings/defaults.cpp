// The defaults too long for a row of the field table: the two themes, the gaming portals, the board templates.
#include "domain/settings/internal.hpp"

namespace tully::domain {
namespace settings_detail {
namespace {

// Both themes share one shape; only the colours and the noise differ.
json with_shape(json colours, const char* noise) {
  // Merges the shape tokens (the kSizeTokens and kSwitchTokens keys) into the colour object, so
  // both themes end with the same 28 keys. A colour object using any of these keys would have it
  // overwritten here.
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
  // colours was taken by value, so the braced list each theme passes in becomes the returned theme
  // without touching a shared object.
  return colours;
}

}  // namespace

// The 20 colour tokens in kColourTokens order, plus the shared shape with noise "0".
json light_theme() {
  // Every token is an oklch() text; the values are passed through as given and never parsed.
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

// The same 20 tokens as light_theme, with noise "1"; the two themes differ only in values, never
// in keys.
json dark_theme() {
  // Dark variant: low-lightness bases and light content colours, the reverse of light_theme.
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

// read_gaming_portals starts from this list, so these six ids and their order are the ids and
// order the stored settings always have.
json gaming_portals() {
  // Each portal's source is set to its id; only hitmarker is enabled by default.
  auto portal = [](const char* id, const char* name, const char* url, bool enabled) {
    return json{{"id", id}, {"name", name}, {"source", id}, {"fallbackUrl", url}, {"enabled", enabled}};
  };
  // The ids here must stay the same as kPortalIds, which read_gaming_portals uses to choose
  // between matching by id and matching by position.
  return json::array({
      portal("hitmarker", "Hitmarker", "https://hitmarker.net/jobs", true),
      portal("grackle", "GrackleHQ", "https://gracklehq.com/jobs", false),
      portal("workwithindies", "Work With Indies", "https://www.workwithindies.com/", false),
      portal("remotegamejobs", "RemoteGameJobs", "https://remotegamejobs.com/", false),
      portal("gamesjobsdirect", "GamesJobsDirect", "https://www.gamesjobsdirect.com/", false),
      portal("pocketgamer", "PocketGamer Jobs", "https://www.pocketgamer.biz/jobs/", false),
  });
}

// Keyed by the kBoardTypes names; each URL carries a {token} placeholder, and the workday one
// carries it twice.
json default_board_templates() {
  return {{"greenhouse", "https://boards-api.greenhouse.io/v1/boards/{token}/jobs?content=true"},
          {"lever", "https://api.lever.co/v0/postings/{token}?mode=json"},
          {"recruitee", "https://{token}.recruitee.com/api/offers"},
          {"workable", "https://apply.workable.com/api/v3/accounts/{token}/jobs"},
          {"ashby", "https://jobs.ashbyhq.com/api/non-user-graphql?organizationSlug={token}"},
          {"smartrecruiters", "https://api.smartrecruiters.com/v1/companies/{token}/postings"},
          {"teamtailor", "https://api.teamtailor.com/v1/jobs?filter[company]={token}"},
          {"workday", "https://{token}.myworkdayjobs.com/wday/cxs/{token}/jobs"}};
}

}  // namespace settings_detail

// The defaults come from the field table rows, so members whose default is null (secrets, custom
// rows without make_default) are absent from the result.
json default_settings() { return settings_detail::defaults_of(settings_detail::settings_table()); }

}  // namespace tully::domain

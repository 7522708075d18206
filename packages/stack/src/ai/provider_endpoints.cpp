/*
 * Builds the provider base URLs from the defaults in ProviderEndpoints, replacing each with its
 * environment variable when that holds more than whitespace and slashes. The lookup is passed in,
 * so a caller can supply its own variables, and provider_endpoints_from_environment plugs in
 * getenv.
 */
#include "ai/provider_endpoints.hpp"

#include <cstdlib>

namespace tully::ai {
namespace {

void override_from(const EnvLookup& lookup, std::string_view name, std::string& target) {
  auto value = lookup(name);
  if (!value) return;
  std::string text = *value;
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return;
  // Trims spaces, tabs and line breaks from both ends, then drops trailing slashes because callers
  // append paths beginning with "/". A value of only whitespace or only slashes keeps the default.
  text = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (!text.empty()) target = text;
}

}  // namespace

ProviderEndpoints provider_endpoints_from(const EnvLookup& lookup) {
  ProviderEndpoints endpoints;
  override_from(lookup, "TULLY_OPENAI_BASE_URL", endpoints.openai_base);
  override_from(lookup, "TULLY_GEMINI_BASE_URL", endpoints.gemini_base);
  override_from(lookup, "TULLY_ANTHROPIC_BASE_URL", endpoints.anthropic_base);
  override_from(lookup, "TULLY_HUGGINGFACE_BASE_URL", endpoints.huggingface_base);
  override_from(lookup, "TULLY_HUGGINGFACE_HUB_URL", endpoints.huggingface_hub);
  return endpoints;
}

ProviderEndpoints provider_endpoints_from_environment() {
  return provider_endpoints_from([](std::string_view name) -> std::optional<std::string> {
    // A variable set to the empty string yields an empty value, which override_from then ignores.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace tully::ai

// Where each cloud provider is reached. The defaults are the providers' public APIs; the
// environment can point any of them elsewhere (a test server, a gateway).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tully::ai {

struct ProviderEndpoints {
  std::string openai_base = "https://api.openai.com/v1";
  std::string gemini_base = "https://generativelanguage.googleapis.com/v1beta";
  std::string anthropic_base = "https://api.anthropic.com/v1";
  std::string huggingface_base = "https://router.huggingface.co/v1";  // OpenAI-compatible router
  std::string huggingface_hub = "https://huggingface.co";             // token check (whoami)
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads TULLY_OPENAI_BASE_URL, TULLY_GEMINI_BASE_URL, TULLY_ANTHROPIC_BASE_URL,
// TULLY_HUGGINGFACE_BASE_URL and TULLY_HUGGINGFACE_HUB_URL; blank values keep the default.
ProviderEndpoints provider_endpoints_from(const EnvLookup& lookup);
ProviderEndpoints provider_endpoints_from_environment();

}  // namespace tully::ai

#include "ai/provider.hpp"

namespace tully::ai {

std::string_view provider_id(Provider provider) {
  switch (provider) {
    case Provider::local:
      return "local";
    case Provider::gemini:
      return "gemini";
    case Provider::claude:
      return "claude";
    case Provider::openai:
      return "openai";
    case Provider::huggingface:
      return "huggingface";
  }
  return "local";
}

std::string_view provider_display_name(Provider provider) {
  switch (provider) {
    case Provider::local:
      return "Local Model";
    case Provider::gemini:
      return "Google Gemini";
    case Provider::claude:
      return "Anthropic Claude";
    case Provider::openai:
      return "OpenAI";
    case Provider::huggingface:
      return "Hugging Face";
  }
  return "Local Model";
}

std::optional<Provider> parse_provider(std::string_view id) {
  for (Provider provider : kProviders) {
    if (provider_id(provider) == id) return provider;
  }
  return std::nullopt;
}

}  // namespace tully::ai

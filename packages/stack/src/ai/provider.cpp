/*
 * Maps each Provider to its stable id, its display name and three suggested models, and parses an
 * id back. parse_provider scans kProviders through provider_id, so an id round-trips only while
 * every id stays distinct, and an unknown id gives nothing.
 */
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
  // Reached only for a value outside the enumerators, such as one cast from an integer; it falls
  // back to local.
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

// Fixed lists, best first; nothing here checks that a provider still offers them.
std::array<std::string_view, 3> provider_model_hints(Provider provider) {
  switch (provider) {
    case Provider::local:
      return {"llama3.2", "granite-code", "mistral"};
    case Provider::gemini:
      return {"gemini-2.0-flash-exp", "gemini-1.5-pro", "gemini-1.5-flash"};
    case Provider::claude:
      return {"claude-opus-5", "claude-sonnet-5", "claude-haiku-4-5-20251001"};
    case Provider::openai:
      return {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo"};
    case Provider::huggingface:
      return {"Qwen/Qwen2.5-7B-Instruct", "mistralai/Mistral-7B-Instruct-v0.3", "HuggingFaceTB/SmolLM3-3B"};
  }
  // An out-of-range value gets three empty hints.
  return {"", "", ""};
}

}  // namespace tully::ai

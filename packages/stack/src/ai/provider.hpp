// The five AI providers a request can be routed to, in display order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tully::ai {

enum class Provider { local, gemini, claude, openai, huggingface };

inline constexpr std::array<Provider, 5> kProviders = {Provider::local, Provider::gemini, Provider::claude,
                                                       Provider::openai, Provider::huggingface};

inline constexpr std::array<std::string_view, 9> kPurposes = {
    "chat",     "interviewQuestions", "interviewFeedback",     "resume", "coverLetter", "emailResponse",
    "jobMatch", "scrapeEnrichment",   "automationFieldMapping"};

std::string_view provider_id(Provider provider);            // "local", "gemini", …
std::string_view provider_display_name(Provider provider);  // "Local Model", "Google Gemini", …
std::optional<Provider> parse_provider(std::string_view id);
// The catalogue's suggested models, best first: the model of last resort when nothing better is known.
std::array<std::string_view, 3> provider_model_hints(Provider provider);

}  // namespace tully::ai

// The messages a chat turn sends to the model: one system message (who the assistant is, today's date, a short
// profile summary, the workspace counts, then the page the user is on as quoted data), the session's newest turns
// that fit the provider's history budget, then the new message. Pure functions: the caller reads the facts.
//
// The page context and the focused entity's description come from outside the model's instructions (the client, a
// scraped job posting), so they go in as one line of JSON under a heading that calls them data: a text inside can
// neither end the line nor pose as an instruction of ours.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider.hpp"
#include "ai/wire.hpp"
#include "domain/chat/chat_store.hpp"
#include "domain/chat/entity_describers.hpp"

namespace tully::domain {

// How much earlier conversation (user texts and replies, in characters) goes with a message. Local model servers
// often run a short context window (2–8 k tokens at about four characters each), cloud models a long one; the
// budget leaves room for the system prompt, the new message and the reply.
inline constexpr std::size_t kLocalHistoryBudget = 6'000;
inline constexpr std::size_t kCloudHistoryBudget = 48'000;
std::size_t history_budget(ai::Provider provider);

struct ChatPromptFacts {
  std::string assistant_name = "Tully";      // brandSettings.assistantName
  std::string brand_name = "TullyForge";     // brandSettings.name
  std::string today;                         // the local date, "2026-12-15"
  std::string profile_summary;               // profile_summary(); empty when the profile says nothing yet
  std::string workspace_summary;             // workspace_summary()
  nlohmann::json page_context;               // read_page_context's record; null or {} when none
  std::string entity_description;            // the focused entity, described; empty when none
};

// A few short lines from the stored profile: name, role, experience, desired roles, skills. Every text is capped.
std::string profile_summary(const nlohmann::json& profile);

// One line of counts from the dashboard statistics (résumés, jobs by status, cover letters, portfolio projects,
// interview sessions).
std::string workspace_summary(const nlohmann::json& dashboard);

std::string chat_system_prompt(const ChatPromptFacts& facts);

// system, then each earlier turn as a user and an assistant message (oldest first), then the new user message.
std::vector<ai::ChatMessage> chat_messages(std::string system_prompt, const std::vector<ChatTurn>& history,
                                           std::string message);

}  // namespace tully::domain

// Turns the entity a page is focused on ({type, id, label}) into a short text for the chat prompt. Each feature that
// owns an entity type registers a describer for it (a job's title and studio, a résumé's headline, …); until one is
// registered, or when it knows nothing of the id, the prompt carries the type, id and label as the client sent them.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tully::domain {

// The entity types a page context may name.
inline constexpr std::string_view kChatEntityTypes[] = {"job", "resume", "studio", "interview_session",
                                                        "automation_run"};

// A describer's text is capped to this many characters: it goes into every prompt of the session.
inline constexpr std::size_t kEntityDescriptionLimit = 1000;

// Gets an entity's id; answers nothing for an id it does not know. Runs on the caller's thread and must be quick.
using EntityDescriber = std::function<std::optional<std::string>(std::string_view id)>;

class EntityDescribers {
 public:
  // Replaces the describer of `type`; a type outside kChatEntityTypes is refused (std::invalid_argument).
  void add(std::string_view type, EntityDescriber describer);

  // `entity` is the page context's bounded entity record {type, id, label?}. A describer that throws or answers
  // nothing falls back to the type, id and label.
  std::string describe(const nlohmann::json& entity) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, EntityDescriber, std::less<>> describers_;
};

}  // namespace tully::domain

/*
 * Maps a page context's entity record to prompt text through the describers that features register
 * by type, and falls back to the record's own type, id and label.
 */
#include "domain/chat/entity_describers.hpp"

#include <algorithm>
#include <stdexcept>

#include "domain/chat/page_context.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tully::domain {

namespace {

std::string text_of(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  // A missing or non-string member reads as empty.
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void EntityDescribers::add(std::string_view type, EntityDescriber describer) {
  if (std::find(std::begin(kChatEntityTypes), std::end(kChatEntityTypes), type) == std::end(kChatEntityTypes))
    throw std::invalid_argument("unknown chat entity type: " + std::string(type));
  std::lock_guard lock(mutex_);
  describers_[std::string(type)] = std::move(describer);
}

std::string EntityDescribers::describe(const nlohmann::json& entity) const {
  if (!entity.is_object()) return {};
  const std::string type = text_of(entity, "type");
  const std::string id = text_of(entity, "id");
  EntityDescriber describer;
  {
    std::lock_guard lock(mutex_);
    if (auto it = describers_.find(type); it != describers_.end()) describer = it->second;
  }
  if (describer) {
    try {
      if (auto text = describer(id); text && !is_blank(*text) && is_valid_utf8(*text))
        return cap_text(trim(*text), kEntityDescriptionLimit);
    } catch (const std::exception&) {
      // A faulty describer costs the prompt its detail, never the chat turn (its text may hold content: not logged).
      log_error("chat: the describer of " + type + " failed");
    }
  }
  // Example: {type: "job", id: "42", label: "Lead"} gives "job 42 (Lead)"; without a label it
  // gives "job 42".
  std::string fallback = type + " " + id;
  if (const std::string label = text_of(entity, "label"); !label.empty()) fallback += " (" + label + ")";
  return fallback;
}

}  // namespace tully::domain

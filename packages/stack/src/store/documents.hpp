// Named JSON documents (the settings record, the profile): one row each, replaced whole inside a transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::store {

std::optional<nlohmann::json> load_document(Database& db, std::string_view name);
void save_document(Database& db, std::string_view name, const nlohmann::json& body);

}  // namespace tully::store

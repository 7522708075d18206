// SQLite access for sealed secrets (table `secrets` of schema version 1): one row per secret member, holding only
// the sealed text. Runs no transaction of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.hpp"

namespace tully::domain {

struct SealedSecret {
  std::string name;  // the body member: "geminiApiKey", …
  std::string sealed;
};

std::vector<SealedSecret> load_sealed_secrets(store::Database& db);
std::optional<std::string> load_sealed_secret(store::Database& db, std::string_view name);
bool any_sealed_secret(store::Database& db);
void save_sealed_secret(store::Database& db, std::string_view name, const std::string& sealed);
void delete_sealed_secret(store::Database& db, std::string_view name);

}  // namespace tully::domain

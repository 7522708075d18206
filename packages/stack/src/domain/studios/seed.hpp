// The directory's seed: a curated list of studios (seed_studios.json, compiled into the stack) with fixed ids,
// applied once per seed version at start-up. A seeded studio the user deleted stays deleted; a studio already in the
// directory (by id, or by normalised name) only gets its blank fields filled, never a field overwritten.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/studios/record.hpp"
#include "store/database.hpp"

namespace tully::domain {

// The compiled-in seed document: {version, skippedKeywords, studios: [{id, name, …, keywords}]}.
std::string_view studio_seed_json();

struct StudioSeed {
  int version = 0;
  std::vector<Studio> studios;  // checked as a create body is, origin `seed`
};
// The seed read and checked; a broken seed file is a programming error and throws.
const StudioSeed& studio_seed();

// Applies the seed when its version has not been applied to this database. Returns how many studios it added.
int apply_studio_seed(store::Database& db);

}  // namespace tully::domain

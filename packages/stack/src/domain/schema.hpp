// The workspace schema: every area's tables as numbered migrations, in the order they were released. The numbers
// are assigned here, in one place, because SQLite's user_version is one counter for the whole database; each
// area keeps its SQL beside its rules (domain/<area>/*_schema.hpp) and adds the next number below.
#pragma once

#include <span>

#include "store/migrations.hpp"

namespace tully::domain {

std::span<const store::Migration> schema_migrations();

}  // namespace tully::domain

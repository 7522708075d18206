// Directory figures for the analytics page: counts by type and size (a blank type counts as "Unknown", a blank size
// as "N/A", so each map sums to totalStudios), the remote-friendly count and the ten most common technologies.
#pragma once

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::domain {

inline constexpr std::size_t kTopTechnologies = 10;

// {totalStudios, byType, bySize, remoteWorkStudios, topTechnologies: [{name, count}]}; the maps are ordered by
// count (largest first), then name; technologies by count, then name.
nlohmann::ordered_json studio_analytics(store::Database& db);

}  // namespace tully::domain

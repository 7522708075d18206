/*
 * Counts the studio directory in one pass over `list_studios`: each studio adds one to its type
 * and its size, one to the remote count when it is remote, and one to each distinct technology it
 * lists. `by_count` turns a name-ordered map into pairs sorted by count, largest first, and
 * `count_map` writes those pairs into an `ordered_json` so the order survives serialisation. The
 * technology ranking reuses `by_count` and is cut at `kTopTechnologies`.
 */
#include "domain/studios/analytics.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "domain/studios/store.hpp"

namespace tully::domain {

using nlohmann::ordered_json;

namespace {

using Counts = std::map<std::string, std::int64_t>;

std::vector<std::pair<std::string, std::int64_t>> by_count(const Counts& counts) {
  std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
  // Stable over the name order of the map: equal counts stay by name.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

ordered_json count_map(const Counts& counts) {
  ordered_json map = ordered_json::object();
  for (const auto& [name, count] : by_count(counts)) map[name] = count;
  return map;
}

}  // namespace

ordered_json studio_analytics(store::Database& db) {
  const std::vector<Studio> studios = list_studios(db);
  Counts types, sizes, technologies;
  std::int64_t remote = 0;
  for (const Studio& s : studios) {
    ++types[s.type.empty() ? "Unknown" : s.type];
    ++sizes[s.size.empty() ? "N/A" : s.size];
    // Only a value equal to true counts, so a studio whose remote work is false or not set is left
    // out.
    if (s.remote_work == true) ++remote;
    // A studio counts once per technology however often it lists it.
    for (const auto& name : std::set<std::string>(s.technologies.begin(), s.technologies.end())) ++technologies[name];
  }
  ordered_json top = ordered_json::array();
  for (const auto& [name, count] : by_count(technologies)) {
    // The list is already ranked, so stopping here keeps the ten most common; 12 distinct
    // technologies give 10 entries, 3 give 3.
    if (top.size() == kTopTechnologies) break;
    top.push_back({{"name", name}, {"count", count}});
  }
  return {{"totalStudios", static_cast<std::int64_t>(studios.size())},
          {"byType", count_map(types)},
          {"bySize", count_map(sizes)},
          {"remoteWorkStudios", remote},
          {"topTechnologies", std::move(top)}};
}

}  // namespace tully::domain

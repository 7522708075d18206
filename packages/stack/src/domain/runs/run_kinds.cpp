/*
 * Keeps run kinds in a vector in insertion order, one per type. add replaces a same-type entry in
 * place, and find scans linearly and answers null for an unknown type.
 */
#include "domain/runs/run_kinds.hpp"

#include <algorithm>

namespace tully::runs {

void RunKindRegistry::add(RunKind kind) {
  auto same = std::find_if(kinds_.begin(), kinds_.end(), [&](const RunKind& k) { return k.type == kind.type; });
  if (same != kinds_.end()) {
    *same = std::move(kind);
  } else {
    kinds_.push_back(std::move(kind));
  }
}

const RunKind* RunKindRegistry::find(std::string_view type) const {
  for (const auto& kind : kinds_) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

const std::vector<RunKind>& RunKindRegistry::all() const { return kinds_; }

}  // namespace tully::runs

/*
 * Reads the compiled-in studio seed once per process and applies it to a database inside one
 * transaction. Each applied version is recorded, so a later start-up skips a version already
 * applied. Seed entries the user deleted are skipped. A studio already present, found by id or
 * else by normalised name, only has blank fields filled. Every other entry is inserted.
 */
#include "domain/studios/seed.hpp"

#include <stdexcept>

#include "domain/studios/store.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// Each entry is checked as a create body is, so a seed entry obeys the same limits as a client
// request. The id is read first so that a failing entry can be named in the error.
StudioSeed read_seed() {
  const json document = json::parse(studio_seed_json());
  StudioSeed seed;
  seed.version = document.at("version").get<int>();
  for (const json& entry : document.at("studios")) {
    Studio studio;
    studio.id = entry.at("id").get<std::string>();
    try {
      apply_studio_body(studio, entry, true);
    } catch (const Refusal& refusal) {
      throw std::logic_error("studio seed entry " + studio.id + ": " + refusal.what());
    }
    // Set after the check because apply_studio_body does not touch origin.
    studio.origin = "seed";
    seed.studios.push_back(std::move(studio));
  }
  return seed;
}

// The >= test treats this version as applied when it or any newer version has been recorded.
bool seed_applied(store::Database& db, int version) {
  auto stmt = db.prepare("SELECT 1 FROM studio_seed_versions WHERE version >= ?1");
  stmt.bind(1, version);
  return stmt.step();
}

bool removed_by_user(store::Database& db, const std::string& id) {
  auto stmt = db.prepare("SELECT 1 FROM studio_seed_removals WHERE id = ?1");
  stmt.bind(1, id);
  return stmt.step();
}

// Fills the blank fields of a stored studio from its seed entry; whether anything changed.
bool fill_from_seed(Studio& stored, const Studio& seeded) {
  bool changed = false;
  // Only these texts, the founding year and games are filled. Other fields of a stored studio are
  // never touched by the seed.
  for (auto field : {&Studio::logo, &Studio::website, &Studio::careers_url, &Studio::location, &Studio::size,
                     &Studio::type, &Studio::category, &Studio::description}) {
    if ((stored.*field).empty() && !(seeded.*field).empty()) {
      stored.*field = seeded.*field;
      changed = true;
    }
  }
  if (!stored.founded && seeded.founded) {
    stored.founded = seeded.founded;
    changed = true;
  }
  if (stored.games.empty() && !seeded.games.empty()) {
    stored.games = seeded.games;
    changed = true;
  }
  return changed;
}

}  // namespace

const StudioSeed& studio_seed() {
  // A function-local static parses once, with thread-safe initialisation. If parsing throws, the
  // next call tries again.
  static const StudioSeed seed = read_seed();
  return seed;
}

int apply_studio_seed(store::Database& db) {
  const StudioSeed& seed = studio_seed();
  return db.transaction([&] {
    // Checking and recording the version in the same transaction stops two start-ups from applying
    // one version twice.
    if (seed_applied(db, seed.version)) return 0;
    int added = 0;
    const std::string now = iso_now();
    for (const Studio& entry : seed.studios) {
      if (removed_by_user(db, entry.id)) continue;
      auto stored = find_studio(db, entry.id);
      // Falls back to the name key, so a studio created or scraped under a different id is not
      // duplicated.
      if (!stored) stored = find_studio_by_name(db, entry.name);
      if (stored) {
        if (fill_from_seed(*stored, entry)) {
          stored->updated_at = now;
          save_studio(db, *stored);
        }
        continue;
      }
      Studio studio = entry;
      studio.created_at = studio.updated_at = now;
      insert_studio(db, studio);
      ++added;
    }
    // Recorded even when nothing was added, so this version is skipped from now on.
    db.prepare("INSERT INTO studio_seed_versions (version, applied_at) VALUES (?1, ?2)")
        .bind(1, seed.version)
        .bind(2, now)
        .run();
    return added;
  });
}

}  // namespace tully::domain

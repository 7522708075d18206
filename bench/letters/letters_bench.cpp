// Where an autosave's time goes, without HTTP (Google Benchmark), on an on-disk database opened as the stack opens
// it (WAL, synchronous=FULL), with the two 20 KB bodies the HTTP run PUTs (fixtures.mjs autosave <dir>, the folder
// given as TULLY_LETTER_FIXTURES):
//   BM_UpdateCoverLetter  update_cover_letter: the body checked, the row replaced, the search document upserted, in
//                         one transaction with its fsync
//   BM_BareUpdateWithFts  only the SQL of that transaction: the row's content UPDATE and index_upsert of the same
//                         text, committed
// The two bodies alternate, so every save really changes the row and its search document.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "domain/cover_letters/store.hpp"
#include "domain/schema.hpp"
#include "domain/search/search_index.hpp"
#include "store/migrations.hpp"
#include "util/time.hpp"

namespace {

using namespace tully;
namespace fs = std::filesystem;

std::string read_fixture(const std::string& name) {
  const char* folder = std::getenv("TULLY_LETTER_FIXTURES");
  const fs::path path = fs::path(folder ? folder : ".") / name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string() + " (run fixtures.mjs autosave <dir> first)");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Fixture {
  fs::path folder = fs::temp_directory_path() / ("tully-letters-bench-" + std::to_string(::getpid()));
  std::unique_ptr<store::Database> db;
  std::string id;
  nlohmann::ordered_json bodies[2];

  Fixture() {
    fs::create_directories(folder);
    db = std::make_unique<store::Database>(folder / "tullyforge.db");
    store::migrate(*db, domain::schema_migrations());
    bodies[0] = nlohmann::ordered_json::parse(read_fixture("autosave-a.json"));
    bodies[1] = nlohmann::ordered_json::parse(read_fixture("autosave-b.json"));
    nlohmann::ordered_json created = {{"company", "Façade Interactive"}, {"position", "Senior Gameplay Engineer"}};
    created["content"] = bodies[0]["content"];
    id = domain::create_cover_letter(*db, created).id;
  }
  ~Fixture() {
    db.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void BM_UpdateCoverLetter(benchmark::State& state) {
  Fixture f;
  std::size_t n = 0;
  for (auto _ : state) domain::update_cover_letter(*f.db, f.id, f.bodies[++n % 2]);
}

void BM_BareUpdateWithFts(benchmark::State& state) {
  Fixture f;
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    for (const auto& [name, text] : f.bodies[i]["content"].items()) texts[i] += text.get<std::string>() + "\n\n";
  }
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& text = texts[++n % 2];
    f.db->transaction([&] {
      f.db->prepare("UPDATE cover_letters SET content = ?2, updated_at = ?3 WHERE id = ?1")
          .bind(1, f.id).bind(2, text).bind(3, iso_now()).run();
      domain::index_upsert(*f.db, {"cover-letters", f.id, "Senior Gameplay Engineer", "Façade Interactive", text});
    });
  }
}

BENCHMARK(BM_UpdateCoverLetter)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BareUpdateWithFts)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();

// The job catalogue's figures (Google Benchmark) over the synthetic catalogue:
//   BM_Ingest       100,000 postings, 200 boards × 500, through ingest_postings into an on-disk database with the
//                   stack's pragmas; counters split the time into HTML reading, classification and the rest (hash,
//                   dedupe, upsert, both indexes).
//   BM_Search*      50 rotating queries through the workspace index (FTS5) and as a naive LIKE '%word%' scan over the
//                   stored posting text (title, company, description).
//   BM_Match*       one résumé (about 800 words, 15 skills) against the catalogue, keeping the best 500: candidates
//                   from FTS5 (match_jobs), and candidates found by LIKE on the same terms.
// `tully-jobs-bench fill <dir> [count]` only writes a catalogue into <dir>/tullyforge.db, for the HTTP runs;
// `tully-jobs-bench queries` prints the search queries, one a line.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "catalogue_generator.hpp"
#include "domain/jobs/classify.hpp"
#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/match.hpp"
#include "domain/schema.hpp"
#include "domain/search/search_index.hpp"
#include "domain/settings/taxonomy.hpp"
#include "store/migrations.hpp"
#include "util/crypto.hpp"
#include "util/html_text.hpp"
#include "util/text.hpp"

namespace {

using namespace tully;
using Clock = std::chrono::steady_clock;

constexpr int kPerSource = 500;
// 200 boards (100,000 postings); TULLY_BENCH_BOARDS sets fewer for a quick look.
const int kSources = [] {
  const char* set = std::getenv("TULLY_BENCH_BOARDS");
  return set ? std::max(1, std::atoi(set)) : 200;
}();

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::filesystem::path work_dir() {
  const char* set = std::getenv("TULLY_BENCH_DIR");
  auto dir = set ? std::filesystem::path(set) : std::filesystem::temp_directory_path() / "tully-jobs-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

std::unique_ptr<store::Database> open_fresh(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  auto db = std::make_unique<store::Database>(file);
  store::migrate(*db, domain::schema_migrations());
  return db;
}

// Writes `sources` boards of `per_source` postings (half Greenhouse-shaped, half Lever-shaped).
void fill(store::Database& db, int sources, int per_source) {
  bench::CatalogueGenerator generator;
  for (int s = 0; s < sources; ++s) {
    const bool lever = s % 2 == 1;
    domain::ingest_postings(db, generator.batch(lever ? "lever" : "greenhouse", "board" + std::to_string(s), per_source));
  }
}

// The catalogue the search and match benchmarks read: the ingest benchmark's, or one written on first use.
store::Database& catalogue() {
  static std::unique_ptr<store::Database> db = [] {
    const auto file = work_dir() / "catalogue.db";
    if (std::filesystem::exists(file)) {
      auto existing = std::make_unique<store::Database>(file);
      store::migrate(*existing, domain::schema_migrations());
      if (domain::count_open_jobs(*existing) >= kSources * kPerSource * 9 / 10) return existing;
    }
    auto fresh = open_fresh(file);
    fill(*fresh, kSources, kPerSource);
    return fresh;
  }();
  return *db;
}

void BM_Ingest(benchmark::State& state) {
  double html_s = 0, classify_s = 0, total_s = 0;
  std::int64_t postings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto file = work_dir() / "catalogue.db";
    auto db = open_fresh(file);
    bench::CatalogueGenerator generator;
    const auto classifier = domain::classifier_for(domain::normalize_job_taxonomy(domain::default_job_taxonomy()));
    for (int s = 0; s < kSources; ++s) {
      const auto batch = generator.batch(s % 2 ? "lever" : "greenhouse", "board" + std::to_string(s), kPerSource);
      state.ResumeTiming();
      const auto started = Clock::now();
      domain::ingest_postings(*db, batch);
      total_s += seconds_since(started);
      state.PauseTiming();
      // The same postings again, HTML reading alone and classification alone, for the split.
      std::vector<domain::PostingText> texts;
      auto html_started = Clock::now();
      for (const auto& p : batch.postings) {
        domain::PostingText text;
        text.title = p.title;
        text.company = p.company;
        text.location = p.location;
        text.description = html_to_text(p.description_html).text;
        for (const auto& list : p.lists)
          for (const auto& item : list.items) text.description += "\n" + html_to_text(item).text;
        texts.push_back(std::move(text));
      }
      html_s += seconds_since(html_started);
      auto classify_started = Clock::now();
      for (const auto& text : texts) benchmark::DoNotOptimize(classifier->classify(text));
      classify_s += seconds_since(classify_started);
      postings += static_cast<std::int64_t>(batch.postings.size());
    }
    state.ResumeTiming();
  }
  state.counters["postings_per_s"] = benchmark::Counter(static_cast<double>(postings) / total_s);
  state.counters["html_s"] = html_s;
  state.counters["classify_s"] = classify_s;
  state.counters["write_s"] = total_s - html_s - classify_s;
  state.counters["total_s"] = total_s;
}
BENCHMARK(BM_Ingest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 50 queries: frequent words, taxonomy words, rare words, two words, prefixes.
std::vector<std::string> search_queries() {
  bench::CatalogueGenerator words;
  std::vector<std::string> queries = {"engineer", "unity", "programmer", "unreal", "designer"};
  for (std::size_t rank = 0; rank < 10; ++rank) queries.push_back(words.word_of_rank(rank));
  for (std::size_t rank = 3000; rank < 3010; ++rank) queries.push_back(words.word_of_rank(rank));
  for (std::size_t rank = 0; rank < 10; ++rank)
    queries.push_back(words.word_of_rank(rank) + " " + words.word_of_rank(rank * 37 + 100));
  for (std::size_t rank = 20; queries.size() < 50; ++rank) queries.push_back(words.word_of_rank(rank).substr(0, 4));
  return queries;
}

void BM_SearchFts(benchmark::State& state) {
  store::Database& db = catalogue();
  const auto queries = search_queries();
  std::size_t i = 0, hits = 0;
  for (auto _ : state) hits += domain::index_search(db, queries[i++ % queries.size()]).size();
  state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
// Each query once, so every one counts (and none is answered from the workspace's cache of recent searches: this is
// the cost of a search the workspace has not seen since its last change).
BENCHMARK(BM_SearchFts)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every job whose stored text holds each word, as a naive search would find them (ranking needs them all).
void BM_SearchLike(benchmark::State& state) {
  store::Database& db = catalogue();
  const auto queries = search_queries();
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const std::string& query = queries[i++ % queries.size()];
    const auto space = query.find(' ');
    const bool two = space != std::string::npos;
    db.read([&] {
      auto rows = db.prepare(two ? "SELECT id FROM jobs WHERE source_text LIKE ?1 AND source_text LIKE ?2"
                                 : "SELECT id FROM jobs WHERE source_text LIKE ?1");
      rows.bind(1, "%" + query.substr(0, space) + "%");
      if (two) rows.bind(2, "%" + query.substr(space + 1) + "%");
      while (rows.step()) ++hits;
    });
  }
  state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchLike)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Resume {
  std::shared_ptr<const domain::Classifier> classifier;
  domain::Candidate candidate;
};

// About 800 words of prose with 15 of the taxonomy's technologies and requirements; a senior remote candidate.
Resume resume() {
  bench::CatalogueGenerator words(7);
  Resume r;
  r.classifier = domain::classifier_for(domain::normalize_job_taxonomy(domain::default_job_taxonomy()));
  std::string text = words.prose(785);
  // 15 labels the classifier reads as skills (technologies, requirement keywords), spread over the taxonomy.
  std::set<std::string> skills;
  for (const auto& label : words.taxonomy_words()) {
    if (skills.size() == 15) break;
    const auto found = r.classifier->skills_in(label);
    if (found.size() == 1 && skills.insert(found[0]).second) text += "\n" + label;
  }
  r.candidate.text = text;
  r.candidate.skills = r.classifier->skills_in(text);
  r.candidate.level = "senior";
  r.candidate.remote_preference = "remote";
  r.candidate.locations = {"Montreal, QC"};
  return r;
}

void BM_MatchFts(benchmark::State& state) {
  store::Database& db = catalogue();
  const Resume r = resume();
  std::size_t kept = 0;
  for (auto _ : state) {
    const auto matches = domain::match_jobs(db, r.candidate, *r.classifier);
    domain::store_match_run(db, new_uuid(), "resume", "bench", "bench", matches);
    kept = matches.size();
  }
  state.counters["skills"] = static_cast<double>(r.candidate.skills.size());
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_MatchFts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The same terms as match_jobs (the skills, then the résumé's most frequent longer words, 40 at most), each as a
// LIKE over the stored text; every candidate read and its skills compared as match_jobs does; best 500 stored.
void BM_MatchLike(benchmark::State& state) {
  store::Database& db = catalogue();
  const Resume r = resume();
  std::vector<std::string> terms = r.candidate.skills;
  std::map<std::string, int> counts;
  std::string word;
  for (char c : r.candidate.text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (word.size() >= 4) ++counts[word];
      word.clear();
    }
  }
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [w, n] : counts) ranked.emplace_back(-n, w);
  std::sort(ranked.begin(), ranked.end());
  for (const auto& [n, w] : ranked)
    if (terms.size() < 40) terms.push_back(w);
  std::string sql = "SELECT id, record, content_hash FROM jobs WHERE closed_at IS NULL AND (";
  for (std::size_t i = 0; i < terms.size(); ++i) sql += (i ? " OR " : "") + std::string("source_text LIKE ?") + std::to_string(i + 1);
  sql += ")";
  const std::set<std::string> has(r.candidate.skills.begin(), r.candidate.skills.end());
  std::size_t candidates = 0;
  for (auto _ : state) {
    std::vector<domain::JobMatch> matches;
    db.read([&] {
      auto rows = db.prepare(sql);
      for (std::size_t i = 0; i < terms.size(); ++i) rows.bind(static_cast<int>(i + 1), "%" + terms[i] + "%");
      while (rows.step()) {
        const auto job = nlohmann::json::parse(rows.text(1));
        domain::JobMatch m;
        m.job_id = rows.text(0);
        m.content_hash = rows.text(2);
        std::string skills_text;
        for (const char* key : {"technologies", "requirements"})
          for (const auto& s : job.value(key, std::vector<std::string>{})) skills_text += s + "\n";
        const auto wanted = r.classifier->skills_in(skills_text);
        for (const auto& skill : wanted) (has.contains(skill) ? m.matched_skills : m.missing_skills).push_back(skill);
        m.score = wanted.empty() ? 50 : static_cast<int>(100 * m.matched_skills.size() / wanted.size());
        matches.push_back(std::move(m));
      }
    });
    candidates = matches.size();
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    if (matches.size() > domain::kStoredMatches) matches.resize(domain::kStoredMatches);
    domain::store_match_run(db, new_uuid(), "resume", "bench", "bench", matches);
  }
  state.counters["terms"] = static_cast<double>(terms.size());
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_MatchLike)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) {
  init_html_parser();
  if (argc >= 3 && std::string(argv[1]) == "fill") {
    const int count = argc >= 4 ? std::atoi(argv[3]) : kSources * kPerSource;
    const auto started = Clock::now();
    auto db = open_fresh(std::filesystem::path(argv[2]) / "tullyforge.db");
    fill(*db, std::max(1, count / kPerSource), std::min(count, kPerSource));
    std::cout << "filled " << domain::count_open_jobs(*db) << " jobs in " << seconds_since(started) << " s\n";
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "queries") {
    for (const auto& query : search_queries()) std::cout << query << "\n";
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

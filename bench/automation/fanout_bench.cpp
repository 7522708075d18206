// Run-event fan-out: the real stack on a free loopback port runs one run that reports 1,000 progress events a second
// through the run engine's event path (frame checks, grouped commits in SQLite on disk, publication after the
// commit); ten WebSocket subscribers measure each event's arrival time minus the time it was reported. Beside it
// the transport floor: the same load published straight to the hub, without storage. Prints p50, p95, p99, max and
// the events lost or duplicated for both, and the ratio of the p99s.
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "api/realtime.hpp"
#include "domain/runs/run_events.hpp"
#include "domain/runs/run_store.hpp"
#include "stack.hpp"
#include "support/test_client.hpp"
#include "support/test_stack.hpp"
#include "util/time.hpp"

namespace {

using nlohmann::json;
using namespace tully;
using Micros = std::int64_t;

constexpr int kSubscribers = 10;
constexpr int kEventsPerSecond = 1000;

Micros now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Figures {
  std::vector<Micros> latencies;
  long lost = 0, duplicated = 0;
};

// One subscriber: subscribes, reads until the terminal event, records the latency of every progress event that
// carries its report time ("t=<µs>"), and counts gaps and repeats in the sequence.
void subscribe(uint16_t port, const std::string& run_id, Figures& figures, std::mutex& mutex) {
  testing::WebSocket socket(port, "/api/ws/automation", "tullyforge://localhost");
  socket.send_text(json{{"type", "subscribe"}, {"runId", run_id}}.dump());
  std::vector<Micros> latencies;
  long expected = 0, lost = 0, duplicated = 0;
  while (auto frame = socket.read_text()) {
    const Micros arrived = now_us();
    const json event = json::parse(*frame);
    const long sequence = event.at("sequence").get<long>();
    if (sequence < expected) ++duplicated;
    else lost += sequence - expected;
    expected = std::max(expected, sequence + 1);
    const std::string message = event.value("message", "");
    if (message.starts_with("t=")) latencies.push_back(arrived - std::stoll(message.substr(2)));
    if (event.at("eventType") != "progress") break;
  }
  std::lock_guard lock(mutex);
  figures.latencies.insert(figures.latencies.end(), latencies.begin(), latencies.end());
  figures.lost += lost;
  figures.duplicated += duplicated;
}

// Calls report(i) kEventsPerSecond times a second for `seconds`.
template <typename Fn>
void paced(int seconds, Fn report) {
  const auto start = std::chrono::steady_clock::now();
  const int total = seconds * kEventsPerSecond;
  for (int i = 0; i < total; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000LL / kEventsPerSecond));
    report(i);
  }
}

Figures measure(uint16_t port, const std::string& run_id, const std::function<void()>& load) {
  Figures figures;
  std::mutex mutex;
  std::vector<std::thread> readers;
  for (int i = 0; i < kSubscribers; ++i)
    readers.emplace_back([&] { subscribe(port, run_id, figures, mutex); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every subscriber is in
  load();
  for (auto& reader : readers) reader.join();
  std::sort(figures.latencies.begin(), figures.latencies.end());
  return figures;
}

double percentile_ms(const std::vector<Micros>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return static_cast<double>(sorted[index]) / 1000.0;
}

void print(const char* name, const Figures& f) {
  std::printf("%-28s events %7zu  p50 %7.2f ms  p95 %7.2f ms  p99 %7.2f ms  max %8.2f ms  lost %ld  duplicated %ld\n",
              name, f.latencies.size(), percentile_ms(f.latencies, 0.50), percentile_ms(f.latencies, 0.95),
              percentile_ms(f.latencies, 0.99), percentile_ms(f.latencies, 1.0), f.lost, f.duplicated);
}

std::string cpu_model() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.starts_with("model name")) return line.substr(line.find(':') + 2);
  return "unknown";
}

}  // namespace

int main() {
  const int seconds = std::getenv("BENCH_SECONDS") ? std::atoi(std::getenv("BENCH_SECONDS")) : 30;
  const auto dir = testing::fresh_temp_dir("tully-fanout-bench");
  Config config = testing::test_config(dir);
  config.auth_disabled = true;
  Stack stack(config);

  std::atomic<bool> go{false};
  runs::RunKind kind;
  kind.type = "scrape";
  kind.validate = [](const json& body) { return body; };
  kind.single_flight_key = [](const json&) { return std::string(); };
  struct Reporting : runs::RunExecutor {
    Reporting(std::atomic<bool>& go, int seconds) : go(go), seconds(seconds) {}
    runs::RunOutcome run(const runs::RunJob&, runs::RunReporter& reporter, std::stop_token) override {
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      paced(seconds, [&](int i) { reporter.progress("tick", "t=" + std::to_string(now_us()), i, seconds * 1000); });
      runs::RunOutcome outcome;
      outcome.output = {{"success", true}, {"error", nullptr}};
      return outcome;
    }
    std::atomic<bool>& go;
    int seconds;
  };
  kind.make_executor = [&] { return std::make_unique<Reporting>(go, seconds); };
  stack.services().run_kinds.add(std::move(kind));
  // The event path's time limit is the run's; give it room.
  stack.services().workspace.update_settings({{"automationSettings", {{"defaultTimeout", 120}}}});
  stack.start();

  utsname machine{};
  ::uname(&machine);
  std::printf("machine: %s %s, %u cores (%s), load %s\n", machine.sysname, machine.release,
              std::thread::hardware_concurrency(), cpu_model().c_str(),
              [] {
                std::ifstream load("/proc/loadavg");
                std::string first;
                std::getline(load, first);
                return first.substr(0, first.find(' ', first.find(' ', first.find(' ') + 1) + 1));
              }()
                  .c_str());
  std::printf("workload: %d events/s for %d s, %d WebSocket subscribers on loopback\n", kEventsPerSecond, seconds,
              kSubscribers);

  const std::string run_id = stack.services().runs.start_run("scrape", {{"target", "bench"}}).at("id");
  const Figures stored = measure(stack.port(), run_id, [&] {
    go = true;
    while (runs::is_live_status(runs::load_run(stack.services().db, run_id).at("status").get<std::string>()))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });

  // The floor: the same frames published straight to the hub, no checks, no storage.
  const std::string floor_id = "fanout-floor-run";
  stack.services().db.transaction([&] {
    runs::insert_run(stack.services().db,
                     {.id = floor_id, .type = "scrape", .input = json::object(), .created_at = iso_now()});
  });
  const Figures floor = measure(stack.port(), floor_id, [&] {
    auto& topics = stack.services().topics;
    const std::string topic = api::run_topic(floor_id);
    paced(seconds, [&](int i) {
      topics.publish(topic, i, runs::progress_frame(floor_id, i, iso_now(), "tick", "running",
                                                    "t=" + std::to_string(now_us()), i, seconds * 1000)
                                   .dump());
    });
    topics.publish(topic, seconds * kEventsPerSecond,
                   runs::result_frame(floor_id, seconds * kEventsPerSecond, iso_now(), {{"success", true}}).dump());
  });

  print("run engine (SQLite on disk)", stored);
  print("hub only (transport floor)", floor);
  const double ratio = percentile_ms(floor.latencies, 0.99) > 0
                           ? percentile_ms(stored.latencies, 0.99) / percentile_ms(floor.latencies, 0.99)
                           : 0;
  std::printf("p99 ratio (engine / floor): %.2f; target p99 <= 50 ms\n", ratio);
  stack.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return stored.lost == 0 && stored.duplicated == 0 ? 0 : 1;
}

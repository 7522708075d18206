/*
 * Runs checks of AI providers on detached threads and stores each probe result as that provider's
 * diagnostic. A per-instance counter, guarded by mutex_ and signalled through idle_, bounds how
 * many checks run at once and lets the destructor wait for them. A process-wide counter does the
 * same for wait_for_all. A call reserves its slots in both counters before any thread starts, and
 * each thread releases them only after the batch's completion callback has had its chance to run.
 */
#include "domain/ai/provider_checks.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include "ai/provider_probe.hpp"
#include "domain/workspace/workspace_state.hpp"
#include "util/log.hpp"

namespace tully::domain {
namespace {

// Every instance's running checks, for wait_for_all.
std::mutex all_mutex;
// Notified when all_running drops back to zero.
std::condition_variable all_idle;
std::size_t all_running = 0;

}  // namespace

void ProviderChecks::wait_for_all() {
  std::unique_lock lock(all_mutex);
  all_idle.wait(lock, [] { return all_running == 0; });
}

ProviderChecks::ProviderChecks(WorkspaceState& workspace, std::size_t max_running)
    : workspace_(workspace), max_running_(max_running) {}

ProviderChecks::~ProviderChecks() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

bool ProviderChecks::check(const std::vector<ai::Provider>& providers, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    // The whole batch is refused rather than partly started: with a bound of 8 and 6 checks
    // running, a batch of 3 gets false and nothing is reserved.
    if (running_ + providers.size() > max_running_) return false;
    running_ += providers.size();
  }
  {
    std::lock_guard lock(all_mutex);
    all_running += providers.size();
  }
  // Shared by the batch's threads: the one whose fetch_sub sees 1 is the last to end and runs
  // `done`. An empty list starts no thread, so `done` never runs even though true is returned.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(providers.size());
  auto finish = std::make_shared<std::function<void()>>(std::move(done));
  for (ai::Provider provider : providers) {
    std::thread([this, provider, remaining, finish] {
      check_one(provider);
      if (remaining->fetch_sub(1) == 1 && *finish) {
        try {
          (*finish)();
        } catch (...) {
          // Caught here because an exception escaping a std::thread function calls std::terminate,
          // and the counters below would never be released.
          log_error("ai: answering after the provider checks failed");
        }
      }
      {
        std::lock_guard lock(all_mutex);
        if (--all_running == 0) all_idle.notify_all();
      }
      std::lock_guard lock(mutex_);
      if (--running_ == 0) idle_.notify_all();
    }).detach();
  }
  return true;
}

void ProviderChecks::check_one(ai::Provider provider) {
  try {
    // The stored credential (for `local` the stored endpoint and model), as a key test without a typed key.
    auto request = read_test_api_key_body({{"provider", ai::provider_id(provider)}}, workspace_.settings(),
                                          [this](SecretField field) { return workspace_.read_secret(field); });
    // Without a target there is nothing stored to probe, and the existing diagnostic is left as it
    // is.
    if (!request.target) return;
    workspace_.record_diagnostic(ai::probe_provider(*request.target, workspace_.endpoints(), workspace_.probe_options()));
  } catch (const std::exception& e) {
    // A locked keyring: the provider keeps its record until the key can be read.
    log_info(std::string("ai: provider check of ") + std::string(ai::provider_id(provider)) + " skipped: " + e.what());
  }
}

}  // namespace tully::domain

// What a run leaves on disk stays bounded: screenshots older than screenshotRetention days are deleted, then the
// artifacts of finished runs (screenshots, logs, and event logs except each run's terminal event) stay within a
// byte budget, oldest finished run first, and only the newest 5,000 run rows are kept. A live run is never touched.
// The decisions and the record updates are one transaction; the files go after the commit (the start-up sweep
// removes what a kill left in between).
#pragma once

#include <cstdint>
#include <filesystem>

#include "domain/gamification/clock.hpp"
#include "store/database.hpp"

namespace tully::automation {

struct RetentionPolicy {
  int screenshot_days = 7;
  std::uint64_t budget_bytes = 512ull << 20;
  int max_runs = 5000;
};

struct RetentionReport {
  int screenshots_expired = 0;  // runs whose screenshots passed their age
  int runs_trimmed = 0;         // runs whose artifacts went for the budget
  int runs_deleted = 0;         // rows beyond the newest max_runs
};

RetentionReport apply_retention(store::Database& db, const std::filesystem::path& runs_dir,
                                const RetentionPolicy& policy, domain::TimePoint now);

}  // namespace tully::automation

// The start-up repair of runs: the host stops the stack with SIGKILL, so any run may be left mid-way.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "store/database.hpp"

namespace tully::runs {

// Ends the processes a killed stack left running for these runs (they carry the run id as a marker).
using LeftoverKiller = std::function<void(const std::set<std::string>& run_ids)>;

// Inside the start-up repairs' transaction, so a kill during recovery simply recovers again:
// - runs left `running` become interrupted: error, aborted, AUTOMATION_RUNTIME_ERROR with reason "interrupted",
//   their terminal error event appended with the next sequence, and their leftover processes killed;
// - immediate runs still waiting (their requester is gone) become cancelled, with a terminal cancelled event;
// - run folders of <data folder>/runs without a run are removed.
// Schedules stay pending: the scheduler fires them.
void recover_runs(store::Database& db, const LeftoverKiller& kill_leftovers);

}  // namespace tully::runs

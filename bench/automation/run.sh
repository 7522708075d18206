#!/usr/bin/env bash
# Automation benchmarks. Each section prints its figures beside the machine they ran on; sections are independent.
# Never part of the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export PATH="$root/tools/bin:$PATH"
chromium=${TULLY_CHROMIUM_PATH:-/usr/lib/chromium/chromium}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), load $(cut -d' ' -f1-3 /proc/loadavg)"

# --- Run-event fan-out -------------------------------------------------------------------------------------------
# One run reporting 1,000 progress events a second for 30 s (BENCH_SECONDS) through the run engine, ten WebSocket
# subscribers on loopback; beside it the same load published straight to the hub. Prints p50/p95/p99/max and the
# events lost or duplicated for both, and the ratio of the p99s.
fanout() {
  echo "## Run-event fan-out"
  "$root/scripts/build-native" tully-runs-fanout-bench >/dev/null
  "$root/build/bench/automation/tully-runs-fanout-bench"
}

# --- Runner cold start -------------------------------------------------------------------------------------------
# From the spawn of the runner with a no-op job to its browser_ready message (the browser has a page open), 20 times;
# beside it the same Chromium alone with the runner's flags dumping about:blank (hyperfine). Target: median ≤ 1.5 s.
cold_start() {
  echo "## Runner cold start"
  local runner_json chromium_json flags
  runner_json=$(TULLY_CHROMIUM_PATH="$chromium" node "$root/bench/automation/cold_start.mjs")
  # playwright adds --no-sandbox for a browser it launches; the bare run gets it too.
  flags=$(cd "$root/packages/stack/automation" && node -e \
    "import('./lib/browser.mjs').then(({ FAST_FLAGS }) => console.log([...FAST_FLAGS, '--no-sandbox'].join(' ')))")
  chromium_json=$(mktemp)
  hyperfine --warmup 3 --runs 20 --style none --export-json "$chromium_json" \
    "$chromium $flags --headless --dump-dom about:blank" >/dev/null
  node -e '
    const runner = JSON.parse(process.argv[1])
    const bare = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8")).results[0]
    const bareMs = bare.median * 1000
    console.log(`runner spawn → browser_ready: median ${runner.medianMs} ms (min ${runner.minMs}, max ${runner.maxMs}, ${runner.runs} runs; target ≤ 1500 ms)`)
    console.log(`chromium alone (--headless --dump-dom about:blank): median ${bareMs.toFixed(1)} ms (${bare.times.length} runs)`)
    console.log(`ratio runner / chromium alone: ${(runner.medianMs / bareMs).toFixed(2)}`)
  ' "$runner_json" "$chromium_json"
  rm -f "$chromium_json"
}

# --- Fixture scrape ----------------------------------------------------------------------------------------------
# A fixture portal of 100 listings (5 list pages of 20, 100 detail pages) through the HTTP trigger, the runner, the
# ingest and GET /api/jobs, with a 50 ms per-host delay; beside it the same 105 pages over plain HTTP with that delay.
# Target: ≤ 20 s.
fixture_scrape() {
  echo "## Fixture scrape"
  "$root/scripts/build-native" tully-stack >/dev/null
  STACK_BIN="$root/build/packages/stack/tully-stack" BENCH_DELAY_MS="${BENCH_DELAY_MS:-50}" \
    node "$root/bench/automation/fixture_scrape.mjs"
}

fanout
cold_start
fixture_scrape

#!/usr/bin/env bash
# The job catalogue's figures: the Google Benchmark runs of tully-jobs-bench (ingest, search FTS5 against LIKE,
# match FTS5 against LIKE), then wrk (2 threads, 16 connections) on GET /api/jobs and GET /api/search against the real
# stack holding the 100,000 generated jobs. Prints the figures and the machine's load. Loopback only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/jobs
stack_bin=${STACK_BIN:-$root/build/packages/stack/tully-stack}
bench_bin=$root/build/bench/jobs/tully-jobs-bench
duration=${DURATION:-20s}
"$root/scripts/build-native" tully-stack tully-jobs-bench >/dev/null

data=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$data"; }
trap cleanup EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
TULLY_BENCH_DIR="$data/bench" "$bench_bin" --benchmark_counters_tabular=true
"$bench_bin" fill "$data" 100000

PORT=0 TULLY_DATA_DIR="$data" TULLY_AUTH_SETUP_TOKEN=bench-token TULLY_LOG_REQUESTS=0 "$stack_bin" 2>"$data/stack.log" &
pids+=($!)
for _ in $(seq 300); do grep -q 'listening on port' "$data/stack.log" && break; sleep 0.1; done
port=$(grep -o 'listening on port [0-9]*' "$data/stack.log" | awk '{print $4}')
base=http://127.0.0.1:$port
export BENCH_KEY
BENCH_KEY=$(curl -s -X POST "$base/api/auth/init" -H 'Content-Type: application/json' \
  -d '{"setupToken":"bench-token"}' | sed -E 's/.*"apiKey":"([^"]+)".*/\1/')

# run NAME PATHS: one wrk run over the paths ('|'-separated), in turn
run() {
  local name=$1
  curl -s -o /dev/null -H "Authorization: Bearer $BENCH_KEY" "$base${2%%|*}"  # warm the page cache
  printf '%-24s %s\n' "$name" "$(BENCH_PATHS=$2 wrk -t2 -c16 -d"$duration" -s "$here/get.lua" "$base" | tail -1)"
}
run "jobs limit=60" "/api/jobs?limit=60"
run "jobs default (500)" "/api/jobs"
queries=$("$bench_bin" queries | sed 's/ /%20/g' | awk '{printf "%s/api/search?q=%s", (NR > 1 ? "|" : ""), $0}')
run "search (50 queries)" "$queries"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

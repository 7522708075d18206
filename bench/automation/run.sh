#!/usr/bin/env bash
# The automation figures. Run-event fan-out: one run reporting 1,000 progress events a second for 30 s (BENCH_SECONDS)
# through the run engine, ten WebSocket subscribers on loopback; beside it the same load published straight to the
# hub. Prints the machine, p50/p95/p99/max and the events lost or duplicated for both, and the ratio of the p99s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build-native" tully-runs-fanout-bench >/dev/null
echo "== Run-event fan-out"
"$root/build/bench/automation/tully-runs-fanout-bench"

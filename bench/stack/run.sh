#!/usr/bin/env bash
# Throughput and latency of the stack against a bare Beast server on the same box (wrk: 2 threads, 64 connections,
# 20 s), plus the stack's idle memory. Prints one line per run. Needs a built tully-stack (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
stack_bin=${STACK_BIN:-$root/build/packages/stack/tully-stack}
out=$root/build/bench
duration=${DURATION:-20s}
mkdir -p "$out"
[ -x "$stack_bin" ] || { echo "build the stack first: $stack_bin" >&2; exit 1; }

g++ -O2 -std=c++20 -DNDEBUG -pthread "$root/bench/stack/bare_server.cpp" -o "$out/bare-server"

data=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$data"; }
trap cleanup EXIT

PORT=0 TULLY_DATA_DIR="$data" TULLY_AUTH_SETUP_TOKEN=bench-token "$stack_bin" 2>"$data/stack.log" &
pids+=($!)
stack_pid=$!
for _ in $(seq 100); do grep -q 'listening on port' "$data/stack.log" && break; sleep 0.1; done
stack_port=$(grep -o 'listening on port [0-9]*' "$data/stack.log" | awk '{print $4}')
base=http://127.0.0.1:$stack_port
key=$(curl -s -X POST "$base/api/auth/init" -H 'Content-Type: application/json' -d '{"setupToken":"bench-token"}' |
  sed -E 's/.*"apiKey":"([^"]+)".*/\1/')
curl -s -o "$data/settings.json" -H "Authorization: Bearer $key" "$base/api/settings"
sleep 1
idle_rss=$(awk '/VmRSS/ {print $2}' "/proc/$stack_pid/status")

"$out/bare-server" 2 "$data/settings.json" >"$data/bare.port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$data/bare.port" ] && break; sleep 0.1; done
bare_port=$(head -1 "$data/bare.port")

# run NAME URL [HEADER]: prints "NAME rps p50 p99"
run() {
  local name=$1 url=$2; shift 2
  local report
  report=$(wrk -t2 -c64 -d"$duration" --latency "$@" "$url")
  local rps p50 p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$report")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$report")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$report")
  printf '%-10s %12s rps   p50 %8s   p99 %8s\n' "$name" "$rps" "$p50" "$p99"
  echo "$rps" >"$data/$name.rps"
}

ratio() { awk -v a="$(cat "$data/$1.rps")" -v b="$(cat "$data/$2.rps")" 'BEGIN {printf "%.0f%%", 100 * a / b}'; }
run bare "http://127.0.0.1:$bare_port/api/health"
run health "$base/api/health"
run bare-set "http://127.0.0.1:$bare_port/api/settings"
run settings "$base/api/settings" -H "Authorization: Bearer $key"
echo "health / bare: $(ratio health bare)   settings / bare-set: $(ratio settings bare-set) ($(wc -c <"$data/settings.json") bytes)"
echo "idle RSS: $((idle_rss / 1024)) MB ($idle_rss kB)"

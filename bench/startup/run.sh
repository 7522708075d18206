#!/usr/bin/env bash
# Start-up benchmark: launch → first contentful paint of the client, the desktop host (packaged mode) against
# Debian's chromium in --app mode, on the same client build and the same running stack, under one Xvfb.
# 3 warm-ups then 10 measured runs each, interleaved; prints medians, their ratio and the idle PSS
# (host + its web processes + stack, chromium + its processes + stack).
#   bench/startup/run.sh            (after scripts/build)
# As root it runs in a private network namespace, so its port 3000 is its own; otherwise it holds the shared
# port-3000 lock while it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TULLY_BUILD_DIR:-$root/build}
host=$build/packages/desktop/tullyforge
stack=$build/packages/stack/tully-stack
dist=${TULLY_CLIENT_DIST:-$root/packages/client/.output/public}
node=$root/tools/bin/node
runs=${RUNS:-10} warmups=${WARMUPS:-3}
for f in "$host" "$stack" "$node" "$dist/index.html"; do [ -e "$f" ] || { echo "missing $f: run scripts/build" >&2; exit 1; }; done

if [ -z "${TULLY_BENCH_ISOLATED:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env TULLY_BENCH_ISOLATED=1 unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
  fi
  exec env TULLY_BENCH_ISOLATED=1 flock /tmp/tully-port3000.lock "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() { [ "$BASHPID" = "$$" ] || return 0; for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

c++ -O2 -std=c++20 -o "$work/first_paint" "$root/bench/startup/first_paint.cpp" -lX11

source "$root/scripts/lib/x-session.sh"
start_x_session "$work" 1600x1080x24
pids+=("${X_SESSION_PIDS[@]}")
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"

# One stack for both: the host finds it listening and launches nothing; chromium's page calls the same API.
HOST=127.0.0.1 PORT=3000 TULLY_DATA_DIR=$work/stack-data "$stack" > "$work/stack.log" 2>&1 &
stack_pid=$!
pids+=($stack_pid)
"$node" "$root/bench/startup/serve_static.mjs" "$dist" 3001 &
pids+=($!)
for _ in $(seq 300); do (exec 9<>/dev/tcp/127.0.0.1/3000) 2>/dev/null && break; sleep 0.1; done

chromium_cmd=(chromium --app=http://127.0.0.1:3001/ --user-data-dir="$work/chromium" --no-first-run
  --no-default-browser-check --disable-features=Translate --window-position=80,40 --window-size=1440,960
  --password-store=basic)
[ "$(id -u)" -eq 0 ] && chromium_cmd+=(--no-sandbox)

measure() {  # measure <label> <idle seconds> cmd...
  local label=$1 idle=$2; shift 2
  "$work/first_paint" --idle "$idle" --extra-pid "$stack_pid" -- "$@" | sed "s/^/$label /"
}

for i in $(seq $((warmups + runs))); do
  idle=0.5; [ "$i" -eq $((warmups + runs)) ] && idle=5  # memory is read once, idle, on the last run
  kind=measured; [ "$i" -le "$warmups" ] && kind=warmup
  measure "$kind host" "$idle" "$host"
  measure "$kind chromium" "$idle" "${chromium_cmd[@]}"
done > "$work/results.txt"

"$node" -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n")
  const pick = (who) => lines.filter((l) => l.startsWith(`measured ${who} `)).map((l) => ({
    fcp: Number(/fcp_ms=(-?\d+)/.exec(l)[1]), pss: Number(/pss_kb=(\d+)/.exec(l)[1]) }))
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2 }
  const host = pick("host"), chromium = pick("chromium")
  const h = median(host.map((r) => r.fcp)), c = median(chromium.map((r) => r.fcp))
  console.log(`runs: ${host.length} each after warm-ups`)
  console.log(`host     first contentful paint: median ${h} ms  (runs: ${host.map((r) => r.fcp).join(" ")})`)
  console.log(`chromium first contentful paint: median ${c} ms  (runs: ${chromium.map((r) => r.fcp).join(" ")})`)
  console.log(`ratio host/chromium: ${(h / c).toFixed(2)}`)
  console.log(`idle PSS host + web processes + stack: ${(host.at(-1).pss / 1024).toFixed(1)} MiB`)
  console.log(`idle PSS chromium + its processes + stack: ${(chromium.at(-1).pss / 1024).toFixed(1)} MiB`)
' "$work/results.txt"

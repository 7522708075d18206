# Shared by the document benchmarks (sourced): the release stack on a free loopback port with a fresh data folder,
# the generated client served beside it, and wrk's figures in one line. Expects $root; sets $data, $base, $port.
stack_bin=${STACK_BIN:-$root/build/packages/stack/tully-stack}
client_dist=${TULLY_CLIENT_DIST:-$root/packages/client/.output/public}
node=${NODE:-$root/tools/bin/node}
[ -x "$node" ] || node=node
duration=${DURATION:-20s}

data=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$data"; }
trap cleanup EXIT

# wait_for_line FILE PATTERN: up to 30 s
wait_for_line() {
  for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}

# free_port: a loopback port nothing listens on right now.
free_port() {
  "$node" -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close() })'
}

# start_stack [extra environment assignments...]: auth off, request log off, on PORT when given, else a free port.
start_stack() {
  env PORT=0 TULLY_DATA_DIR="$data/stack" TULLY_DISABLE_AUTH=1 TULLY_LOG_REQUESTS=0 "$@" "$stack_bin" \
    2>"$data/stack.log" &
  pids+=($!)
  wait_for_line "$data/stack.log" 'listening on port'
  port=$(grep -o 'listening on port [0-9]*' "$data/stack.log" | awk '{print $4}')
  base=http://127.0.0.1:$port
}

# start_client STACK_PORT: the client build on a free port, its API base pointed at STACK_PORT. Start the stack on
# that port afterwards with CORS_ORIGINS=$client_origin. Sets $client_origin.
start_client() {
  [ -f "$client_dist/200.html" ] || { echo "no client build in $client_dist: run scripts/build" >&2; return 1; }
  "$node" "$root/bench/lib/serve_client.mjs" "$client_dist" "$1" >"$data/client.log" 2>&1 &
  pids+=($!)
  wait_for_line "$data/client.log" 'client listening on port'
  client_origin=http://127.0.0.1:$(grep -o 'port [0-9]*' "$data/client.log" | awk '{print $2}')
}

# api METHOD PATH [curl arguments...]: a JSON request to the stack; prints the body, fails on a non-2xx status.
api() {
  local method=$1 path=$2
  shift 2
  curl -sS --fail-with-body -X "$method" "$base$path" -H 'Content-Type: application/json' "$@"
}

# json_field NAME: the first string member NAME of the JSON on standard input.
json_field() { "$node" -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s)[process.argv[1]]))' "$1"; }

# wrk_summary REPORT: "rps p50 p99" of a wrk --latency report
wrk_summary() {
  printf '%8s rps   p50 %8s   p99 %8s' "$(awk '/Requests\/sec/ {print $2}' <<<"$1")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$1")" "$(awk '$1 == "99%" {print $2}' <<<"$1")"
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# to_ms DURATION: wrk's "850.00us", "12.34ms" or "1.20s" in milliseconds
to_ms() {
  awk -v d="$1" 'BEGIN { n = d + 0; if (d ~ /us$/) n /= 1000; else if (d ~ /ms$/) n += 0; else if (d ~ /s$/) n *= 1000; printf "%.3f", n }'
}

# ratio A B: A / B to one decimal
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "n/a" }'; }

# wrk_ms REPORT PERCENT: one latency percentile of a wrk --latency report, in milliseconds
wrk_ms() { to_ms "$(awk -v p="$2%" '$1 == p {print $2}' <<<"$1")"; }

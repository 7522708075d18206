#!/usr/bin/env bash
# The chat's streaming path under load, with the built stack, the fake providers (tests/fakes) and a bench client in
# separate processes on this machine. Prints one line per measurement:
#   1. pass-through latency: the time from the fake's write of each piece (stamped with CLOCK_MONOTONIC) to its
#      stream_chunk frame at the client — 1 and 50 streams through the stack (OpenAI-compatible format), one stream
#      for the Anthropic and Gemini formats, each beside the same client reading the fake directly (the peer);
#   2. no starvation: wrk on GET /api/health, idle and while 50 chat streams run;
#   3. memory: the stack's RSS idle after a warm-up chat and its peak during 50 streams;
#   4. cancellation: 20 streams closed mid-reply, the time until the fake sees its connection closed.
# Needs a built tully-stack (scripts/build). Never part of the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export PATH="$root/tools/bin:$PATH"
stack_bin=${STACK_BIN:-$root/build/packages/stack/tully-stack}
fakes=$root/packages/stack/tests/fakes
client="node $root/bench/ai/chat_client.mjs"
[ -x "$stack_bin" ] || { echo "build the stack first: $stack_bin" >&2; exit 1; }

data=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT

# start_fake NAME SCRIPT ARGS...: starts a fake and sets NAME_base to the base URL it prints.
start_fake() {
  local name=$1 script=$2; shift 2
  node "$fakes/$script" "$@" >"$data/$name.out" 2>"$data/$name.err" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$data/$name.out" ] && break; sleep 0.1; done
  printf -v "${name}_base" '%s' "$(head -1 "$data/$name.out")"
}
start_fake local openai_compatible.mjs --flavour local
start_fake claude anthropic.mjs
start_fake gemini gemini.mjs
control() { curl -s -X POST -H 'Content-Type: application/json' -d '{}' "${local_base%/v1}/_control/$1" >/dev/null; }

PORT=0 TULLY_DATA_DIR="$data/stack" TULLY_AUTH_SETUP_TOKEN=bench-token \
  TULLY_ANTHROPIC_BASE_URL="$claude_base" TULLY_GEMINI_BASE_URL="$gemini_base" \
  "$stack_bin" 2>"$data/stack.log" &
stack_pid=$!
pids+=($stack_pid)
for _ in $(seq 100); do grep -q 'listening on port' "$data/stack.log" && break; sleep 0.1; done
port=$(grep -o 'listening on port [0-9]*' "$data/stack.log" | awk '{print $4}')
base=http://127.0.0.1:$port
key=$(curl -s -X POST "$base/api/auth/init" -H 'Content-Type: application/json' -d '{"setupToken":"bench-token"}' |
  sed -E 's/.*"apiKey":"([^"]+)".*/\1/')
api() { curl -s -o /dev/null -X "$1" -H "Authorization: Bearer $key" -H 'Content-Type: application/json' -d "$3" "$base$2"; }
api PUT /api/settings/api-keys '{"claudeApiKey":"bench-claude-key","geminiApiKey":"bench-gemini-key"}'
# route_chat PROVIDER MODEL: the chat's route; the model names the fake's scenario.
route_chat() {
  api PUT /api/settings "{\"localModelEndpoint\":\"$local_base\",\"localModelName\":\"$2\",\"preferredProvider\":\"$1\",
    \"aiRouting\":{\"chat\":{\"provider\":\"$1\",\"model\":\"$2\"}}}"
}
rss() { awk '/VmRSS/ {print $2}' "/proc/$stack_pid/status"; }
field() { node -e "const r=JSON.parse(process.argv[1]); console.log(r['$2'])" "$1"; }
# pair NAME STACK_JSON DIRECT_JSON: one line with both runs, the added latency and the ratio.
pair() {
  node -e '
    const [name, s, d] = [process.argv[1], JSON.parse(process.argv[2]), JSON.parse(process.argv[3])];
    const f = (x) => x.toFixed(3);
    console.log(`${name.padEnd(24)} stack p50 ${f(s.p50Ms)} ms p99 ${f(s.p99Ms)} ms | direct p50 ${f(d.p50Ms)} ms p99 ${f(d.p99Ms)} ms | ` +
      `added p50 ${f(s.p50Ms - d.p50Ms)} ms p99 ${f(s.p99Ms - d.p99Ms)} ms | ratio p50 ${f(s.p50Ms / d.p50Ms)} p99 ${f(s.p99Ms / d.p99Ms)} ` +
      `(${s.pieces} / ${d.pieces} pieces, ${s.failures + d.failures} failures)`);' "$1" "$2" "$3"
}

# Warm-up chat, then the idle figure.
route_chat local fake-local-model
$client ws --port "$port" --streams 1 --tag warmup >/dev/null
sleep 1
idle_rss=$(rss)

# 1. Pass-through latency.
route_chat local timestamped-500-20
pair "openai-compatible x1" "$($client ws --port "$port" --streams 1)" \
  "$($client sse --format openai --base "$local_base" --model timestamped-500-20 --streams 1)"
many=$($client ws --port "$port" --streams 50 --rss-pid "$stack_pid")
pair "openai-compatible x50" "$many" \
  "$($client sse --format openai --base "$local_base" --model timestamped-500-20 --streams 50)"
peak_rss=$(field "$many" peakRssKb)
route_chat claude timestamped-500-20
pair "anthropic x1" "$($client ws --port "$port" --streams 1)" \
  "$($client sse --format anthropic --base "$claude_base" --model timestamped-500-20 --streams 1)"
route_chat gemini timestamped-500-20
pair "gemini x1" "$($client ws --port "$port" --streams 1)" \
  "$($client sse --format gemini --base "$gemini_base" --model timestamped-500-20 --streams 1)"

# 2. No starvation: health p99 idle, then under 50 streams lasting the whole run (1000 pieces at 50 per second).
p99_of() { awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) sub(/ms$/, "", v);
                              else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } printf "%.3f", v }'; }
idle_p99=$(wrk -t1 -c4 -d20s --latency "$base/api/health" | p99_of)
route_chat local timestamped-1000-20
$client ws --port "$port" --streams 50 --rss-pid "$stack_pid" >"$data/load.json" &
load_pid=$!
sleep 1
busy_p99=$(wrk -t1 -c4 -d20s --latency "$base/api/health" | p99_of)
wait "$load_pid"
peak_rss=$(( peak_rss > $(field "$(cat "$data/load.json")" peakRssKb) ? peak_rss : $(field "$(cat "$data/load.json")" peakRssKb) ))
echo "health p99 idle ${idle_p99} ms, under 50 streams ${busy_p99} ms, ratio $(awk -v a="$busy_p99" -v b="$idle_p99" 'BEGIN {printf "%.2f", a / b}')"

# 3. Memory.
echo "RSS idle $((idle_rss / 1024)) MB, peak $((peak_rss / 1024)) MB, growth $(((peak_rss - idle_rss) / 1024)) MB"

# 4. Cancellation: each socket closed after 5 pieces; the fake's record says when it saw the connection close.
route_chat local timestamped-500-20
control reset
$client cancel --port "$port" --streams 20 --after 5 >"$data/cancel.json"
sleep 2
curl -s "${local_base%/v1}/_control/requests" >"$data/requests.json"
node -e '
  const closes = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).closes;
  const requests = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
  const delays = [];
  for (const { tag, closedAt } of closes) {
    const seen = requests.find((r) => JSON.stringify(r.body?.messages?.at(-1) ?? "").includes(`Bench ${tag}`));
    if (seen?.closedAt && closedAt) delays.push(seen.closedAt - closedAt);
  }
  delays.sort((a, b) => a - b);
  const median = delays[Math.floor(delays.length / 2)];
  console.log(`cancellation: ${delays.length}/${closes.length} provider connections closed; close to closed median ${median} ms, max ${delays.at(-1)} ms`);
' "$data/cancel.json" "$data/requests.json"

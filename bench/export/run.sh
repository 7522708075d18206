#!/usr/bin/env bash
# The résumé export over HTTP: PDF and DOCX latency one request at a time (wrk -t1 -c1, after a warm-up), the
# reading check, and /api/health latency while 50 exports are in flight against the stack at rest. Prints one line
# per figure. Needs a built tully-stack (scripts/build). Loopback only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/export
stack_bin=${STACK_BIN:-$root/build/packages/stack/tully-stack}
duration=${DURATION:-20s}
[ -x "$stack_bin" ] || { echo "build the stack first: $stack_bin" >&2; exit 1; }

data=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$data"; }
trap cleanup EXIT

PORT=0 TULLY_DATA_DIR="$data" TULLY_AUTH_SETUP_TOKEN=bench-token TULLY_LOG_REQUESTS=0 "$stack_bin" 2>"$data/stack.log" &
pids+=($!)
for _ in $(seq 100); do grep -q 'listening on port' "$data/stack.log" && break; sleep 0.1; done
port=$(grep -o 'listening on port [0-9]*' "$data/stack.log" | awk '{print $4}')
base=http://127.0.0.1:$port
key=$(curl -s -X POST "$base/api/auth/init" -H 'Content-Type: application/json' -d '{"setupToken":"bench-token"}' |
  sed -E 's/.*"apiKey":"([^"]+)".*/\1/')
id=$(curl -s -X POST "$base/api/resumes" -H "Authorization: Bearer $key" -H 'Content-Type: application/json' \
  --data-binary "@$here/two-page-resume.json" | sed -E 's/.*"id":"([^"]+)".*/\1/')
# The same résumé in Japanese: CJK line breaking and the Noto Sans CJK fill-in.
cjk_id=$(curl -s -X POST "$base/api/resumes" -H "Authorization: Bearer $key" -H 'Content-Type: application/json' \
  --data-binary "@$here/two-page-resume-cjk.json" | sed -E 's/.*"id":"([^"]+)".*/\1/')
export EXPORT_KEY=$key

# latency NAME PATH BODY CONNECTIONS: prints "NAME rps p50 p99"
latency() {
  local name=$1 path=$2 body=$3 connections=$4 report
  curl -s -o /dev/null -X POST "$base$path" -H "Authorization: Bearer $key" -H 'Content-Type: application/json' -d "$body"
  report=$(EXPORT_BODY=$body wrk -t1 -c"$connections" -d"$duration" --latency -s "$here/post.lua" "$base$path")
  printf '%-22s %8s rps   p50 %8s   p99 %8s\n' "$name" "$(awk '/Requests\/sec/ {print $2}' <<<"$report")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$report")" "$(awk '$1 == "99%" {print $2}' <<<"$report")"
}

health() {  # prints the health p99 of one wrk run
  wrk -t1 -c8 -d"$duration" --latency "$base/api/health" | awk '$1 == "99%" {print $2}'
}

for template in modern classic creative minimal google-xyz gaming executive technical; do
  latency "pdf $template" "/api/resumes/$id/export" "{\"template\":\"$template\",\"format\":\"pdf\",\"pageSize\":\"a4\"}" 1
done
latency "pdf modern (CJK)" "/api/resumes/$cjk_id/export" '{"template":"modern","format":"pdf","pageSize":"a4"}' 1
latency "docx" "/api/resumes/$id/export" '{"format":"docx","pageSize":"a4"}' 1
latency "reading check" "/api/resumes/$id/ats-check" '{"pageSize":"a4"}' 1

echo "health p99 idle: $(health)"
EXPORT_BODY='{"format":"pdf","pageSize":"a4"}' wrk -t1 -c50 -d"$duration" --latency -s "$here/post.lua" \
  "$base/api/resumes/$id/export" >"$data/load.txt" &
load=$!
sleep 1
echo "health p99 under 50 exports: $(health)"
wait "$load"
echo "exports under load: $(awk '/Requests\/sec/ {print $2}' "$data/load.txt") rps, p99 $(awk '$1 == "99%" {print $2}' "$data/load.txt")"

#!/usr/bin/env bash
# The cover letters' figures, in one run on one machine, against the release stack on a fresh data folder seeded
# through the API (a full profile, a letter of about 3,500 characters in five paragraphs, template professional):
#   1. letter export, warm (50 warm-up requests, then wrk -t1 -c1 --latency): PDF (target p50 <= 20 ms) and DOCX,
#      then the PDF of each of the five templates; the size of each file; GET of the same letter as the floor;
#   2. the peer: chromium with one page kept open printing the same letter as HTML, page.pdf() 200 times; the p50
#      ratio, ours to the peer's;
#   3. autosave PUT with two alternating 20 KB bodies (target p99 <= 10 ms), 1 connection for 30 s, then 4
#      connections on 4 letters; the peer PUT /api/user/profile with a small body through the same pipeline; the ratio;
#   4. tully-letters-bench: the same write without HTTP, and the bare SQLite transaction with its FTS upsert;
#   5. the letter page's initial script and the block editor's lazy chunk, from the client build.
# Needs scripts/build (the stack and the client). Loopback only; the stack and the client take free ports.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/letters
source "$root/bench/lib/stack.sh"
post_lua=$root/bench/export/post.lua
"$root/scripts/build-native" tully-stack tully-letters-bench >/dev/null
echo "load before: $(load_average)"

"$node" "$here/fixtures.mjs" letter >"$data/letter.json"
"$node" "$here/fixtures.mjs" profile >"$data/profile.json"
"$node" "$here/fixtures.mjs" autosave "$data"
"$node" "$here/fixtures.mjs" html "$data/letter.json" "$data/profile.json" >"$data/letter.html"

stack_port=$(free_port)
start_client "$stack_port"
start_stack PORT="$stack_port" CORS_ORIGINS="$client_origin"
api PUT /api/user/profile --data-binary "@$data/profile.json" -o /dev/null
api PUT /api/settings --data '{"documentPageSize":"a4"}' -o /dev/null
id=$(api POST /api/cover-letters --data-binary "@$data/letter.json" | json_field id)

# export NAME BODY: the file's size, then wrk after the warm-up; keeps the report in $report
export_run() {
  local name=$1 body=$2 size
  for _ in $(seq 50); do api POST "/api/cover-letters/$id/export" --data "$body" -o /dev/null; done
  size=$(api POST "/api/cover-letters/$id/export" --data "$body" -o /dev/null -w '%{size_download}')
  report=$(EXPORT_BODY=$body wrk -t1 -c1 -d"$duration" --latency -s "$post_lua" "$base/api/cover-letters/$id/export")
  printf '%-24s %s   size %6.1f KB\n' "$name" "$(wrk_summary "$report")" "$(awk -v b="$size" 'BEGIN { print b / 1024 }')"
}
export_run "pdf (professional)" '{"format":"pdf"}'
ours_p50=$(wrk_ms "$report" 50)
export_run "docx (professional)" '{"format":"docx"}'
for template in creative gaming executive technical; do
  export_run "pdf $template" "{\"format\":\"pdf\",\"template\":\"$template\"}"
done
floor=$(EXPORT_METHOD=GET wrk -t1 -c1 -d"$duration" --latency -s "$post_lua" "$base/api/cover-letters/$id")
printf '%-24s %s\n' "GET (floor)" "$(wrk_summary "$floor")"

peer=$("$node" "$root/bench/export/chromium-print.mjs" --html "$data/letter.html" --count 200 --warmup 10)
echo "chromium page.pdf of the letter as HTML: $peer"
echo "ratio chromium p50 / our PDF p50: $(ratio "$(json_field p50 <<<"$peer")" "$ours_p50")  (ours $ours_p50 ms)"

# put_run NAME CONNECTIONS BODY_A BODY_B PATHS: wrk PUTting the two bodies in turn; keeps the report in $report
put_run() {
  local name=$1 connections=$2 a=$3 b=$4 paths=$5
  report=$(BODY_A=$a BODY_B=$b PUT_PATHS=$paths wrk -t1 -c"$connections" -d"${AUTOSAVE_DURATION:-30s}" --latency \
    -s "$here/put.lua" "$base")
  printf '%-24s %s\n' "$name" "$(wrk_summary "$report")"
}
letters=()
for _ in 1 2 3 4; do letters+=("$(api POST /api/cover-letters --data-binary "@$data/letter.json" | json_field id)"); done
put_run "autosave PUT 20 KB x1" 1 "$data/autosave-a.json" "$data/autosave-b.json" "/api/cover-letters/${letters[0]}"
autosave_p99=$(wrk_ms "$report" 99)
paths=$(printf '/api/cover-letters/%s,' "${letters[@]}")
put_run "autosave PUT 20 KB x4" 4 "$data/autosave-a.json" "$data/autosave-b.json" "${paths%,}"
put_run "profile PUT (peer)" 1 "$data/profile-a.json" "$data/profile-b.json" "/api/user/profile"
profile_p99=$(wrk_ms "$report" 99)
echo "ratio autosave p99 / profile PUT p99: $(ratio "$autosave_p99" "$profile_p99")  (autosave $autosave_p99 ms, target <= 10)"

TULLY_LETTER_FIXTURES=$data "$root/build/bench/letters/tully-letters-bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>"$data/letters-bench.log"

"$node" "$here/editor-chunks.mjs" "$client_origin" "$id"
echo "load after: $(load_average)"

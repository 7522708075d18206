#!/usr/bin/env bash
# The résumé export's figures, in one run on one machine:
#   1. tully-export-bench: the engine in process on the two-page fixture (median of repetitions);
#   2. over HTTP, warm, one request at a time (wrk -t1 -c1 --latency, after a warm-up): the PDF of each template,
#      the Japanese variant, the DOCX and the reading check;
#   3. the peer: chromium's warm page.pdf() of the client's preview page of the same résumé (chromium-print.mjs) and,
#      cold, `chromium --headless --print-to-pdf` of that page saved with its styles inlined (hyperfine);
#   4. the ratios chromium warm p50 / our PDF p50 (and cold / ours);
#   5. /api/health p99 idle, then while a second wrk keeps 50 exports in flight; their ratio, and the exports'
#      throughput and p99 under that load.
# Needs scripts/build (the stack and the client). Loopback only; the stack and the client take free ports.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/export
source "$root/bench/lib/stack.sh"
"$root/scripts/build-native" tully-stack tully-export-bench >/dev/null

echo "load before: $(load_average)"
TULLY_EXPORT_FIXTURES=$here "$root/build/bench/export/tully-export-bench" ${EXPORT_BENCH_ARGS:-}

stack_port=$(free_port)
start_client "$stack_port"
start_stack PORT="$stack_port" CORS_ORIGINS="$client_origin"
id=$(api POST /api/resumes --data-binary "@$here/two-page-resume.json" | json_field id)
# The same résumé in Japanese: CJK line breaking and the Noto Sans CJK fill-in.
cjk_id=$(api POST /api/resumes --data-binary "@$here/two-page-resume-cjk.json" | json_field id)
api PUT /api/settings --data '{"documentPageSize":"a4"}' >/dev/null

# latency NAME PATH BODY: one connection after ten warm-up requests; prints the line, keeps the report in $report
latency() {
  local name=$1 path=$2 body=$3
  for _ in $(seq 10); do api POST "$path" --data "$body" -o /dev/null; done  # CJK fallback fonts load on first use
  report=$(EXPORT_BODY=$body wrk -t1 -c1 -d"$duration" --latency -s "$here/post.lua" "$base$path")
  printf '%-22s %s\n' "$name" "$(wrk_summary "$report")"
}

for template in modern classic creative minimal google-xyz gaming executive technical; do
  latency "pdf $template" "/api/resumes/$id/export" "{\"template\":\"$template\",\"format\":\"pdf\",\"pageSize\":\"a4\"}"
  [ "$template" = modern ] && ours_p50=$(wrk_ms "$report" 50)
done
latency "pdf modern (CJK)" "/api/resumes/$cjk_id/export" '{"template":"modern","format":"pdf","pageSize":"a4"}'
latency "docx" "/api/resumes/$id/export" '{"template":"modern","format":"docx","pageSize":"a4"}'
latency "reading check" "/api/resumes/$id/ats-check" '{"template":"modern","pageSize":"a4"}'

# The peer: the same résumé (stored in modern) as the client's preview draws it, on A4.
peer=$("$node" "$here/chromium-print.mjs" --url "$client_origin/resume/preview?id=$id" \
  --ready '[data-testid="resume-preview-document"]' --count "${PEER_COUNT:-50}" --save-html "$data/preview.html")
peer_p50=$(json_field p50 <<<"$peer")
echo "chromium warm page.pdf: $peer"
chromium_flags=(--headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$data/chromium-cold")
hyperfine --style none --warmup 1 --runs "${COLD_RUNS:-10}" --export-json "$data/cold.json" \
  "chromium ${chromium_flags[*]} --print-to-pdf=$data/cold.pdf file://$data/preview.html" >/dev/null 2>&1
cold_ms=$("$node" -e 'console.log((require(process.argv[1]).results[0].median * 1000).toFixed(1))' "$data/cold.json")
echo "chromium cold --print-to-pdf: median $cold_ms ms"
echo "ratio chromium warm p50 / our PDF p50: $(ratio "$peer_p50" "$ours_p50")  (ours $ours_p50 ms, target >= 10)"
echo "ratio chromium cold / our PDF p50: $(ratio "$cold_ms" "$ours_p50")"

health() {  # prints the health p99 of one wrk run, in milliseconds
  wrk_ms "$(wrk -t1 -c8 -d"$duration" --latency "$base/api/health")" 99
}
idle=$(health)
echo "health p99 idle: $idle ms"
EXPORT_BODY='{"template":"modern","format":"pdf","pageSize":"a4"}' wrk -t1 -c50 -d"$duration" --timeout 30s --latency \
  -s "$here/post.lua" "$base/api/resumes/$id/export" >"$data/load.txt" &
load=$!
sleep 1
busy=$(health)
wait "$load"
echo "health p99 under 50 exports: $busy ms  (ratio $(ratio "$busy" "$idle"), target <= 2)"
echo "exports under load: $(wrk_summary "$(cat "$data/load.txt")")  errors: $(grep -E 'Non-2xx|Socket errors' "$data/load.txt" | tr '\n' ' ')"
echo "load after: $(load_average)"

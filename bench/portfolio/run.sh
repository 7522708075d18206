#!/usr/bin/env bash
# The portfolio's figures, in one run on one machine, against the release stack on a fresh data folder seeded
# through the API: 30 projects, 10 featured, each with a description of about 600 characters, 6 technologies, a liveUrl and a
# 1600x900 picture.
#   1. export, 50 sequential warm requests each: PDF in modern (target p50 <= 200 ms; p95 reported), gaming, minimal
#      and showcase, and the DOCX; the size of each file;
#   2. the peer: chromium's page.pdf() of the client's preview page of the same portfolio; the p50 ratio;
#   3. the upload of a 12-megapixel JPEG (median of 5).
# Needs scripts/build (the stack and the client) and ImageMagick's convert. Loopback only; free ports.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/portfolio
source "$root/bench/lib/stack.sh"
"$root/scripts/build-native" tully-stack >/dev/null
echo "load before: $(load_average)"

# Pictures with detail everywhere (a smooth gradient would compress to nothing).
convert -size 1600x900 -seed 7 plasma:fractal -quality 90 "$data/project.jpg"
convert -size 4000x3000 -seed 11 plasma:fractal -quality 90 "$data/12mp.jpg"

stack_port=$(free_port)
start_client "$stack_port"
start_stack PORT="$stack_port" CORS_ORIGINS="$client_origin"
api PUT /api/settings --data '{"documentPageSize":"a4"}' -o /dev/null
"$node" "$here/fixtures.mjs" metadata | api PUT /api/portfolio --data-binary @- -o /dev/null
upload() { curl -sS --fail-with-body -X POST "$base/api/portfolio/media" -H 'Content-Type: image/jpeg' --data-binary "@$1" "${@:2}"; }
for n in $(seq 0 29); do
  image=$(upload "$data/project.jpg" | json_field url)
  "$node" "$here/fixtures.mjs" project "$n" "$image" | api POST /api/portfolio/projects --data-binary @- -o /dev/null
done

# sequential NAME BODY: 5 warm-ups, then 50 requests one after another; prints p50, p95 and the size
sequential() {
  local name=$1 body=$2
  for _ in $(seq 5); do api POST /api/portfolio/export --data "$body" -o /dev/null; done
  for _ in $(seq 50); do
    api POST /api/portfolio/export --data "$body" -o /dev/null -w '%{time_total} %{size_download}\n'
  done | sort -n | awk -v name="$name" '{ t[NR] = $1 * 1000; size = $2 }
    END { printf "%-22s p50 %7.1f ms   p95 %7.1f ms   size %7.1f KB\n", name, t[int(NR * 0.5 + 0.5)], t[int(NR * 0.95 + 0.5)], size / 1024 }'
}
sequential "pdf modern" '{"template":"modern","format":"pdf"}' | tee "$data/modern.txt"
ours_p50=$(awk '{print $4}' "$data/modern.txt")
for template in gaming minimal showcase; do sequential "pdf $template" "{\"template\":\"$template\",\"format\":\"pdf\"}"; done
sequential "docx" '{"template":"modern","format":"docx"}'

peer=$("$node" "$root/bench/export/chromium-print.mjs" --url "$client_origin/portfolio/preview" \
  --ready '[data-testid="portfolio-preview"]' --count "${PEER_COUNT:-20}" --warmup 3)
echo "chromium page.pdf of the preview: $peer"
echo "ratio chromium p50 / our PDF p50: $(ratio "$(json_field p50 <<<"$peer")" "$ours_p50")  (ours $ours_p50 ms, target <= 200)"

megabytes=$(awk -v b="$(stat -c %s "$data/12mp.jpg")" 'BEGIN { printf "%.1f", b / 1048576 }')
for _ in $(seq 5); do upload "$data/12mp.jpg" -o /dev/null -w '%{time_total}\n'; done | sort -n |
  awk -v mb="$megabytes" '{ t[NR] = $1 * 1000 } END { printf "upload of a 12-megapixel JPEG (%s MB): median %.0f ms\n", mb, t[3] }'
echo "load after: $(load_average)"

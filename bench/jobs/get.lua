-- wrk: GETs with the access key (BENCH_KEY); BENCH_PATHS (paths separated by '|') are requested in turn; the done
-- hook prints one line: requests per second and the p50, p95 and p99 latencies in milliseconds.
local paths = {}
for path in string.gmatch(os.getenv("BENCH_PATHS") or "/", "[^|]+") do paths[#paths + 1] = path end
local next_path = 0

request = function()
  next_path = next_path % #paths + 1
  return wrk.format("GET", paths[next_path], { ["Authorization"] = "Bearer " .. os.getenv("BENCH_KEY") })
end

done = function(summary, latency, requests)
  local seconds = summary.duration / 1e6
  io.write(string.format("%.0f rps   p50 %.2f ms   p95 %.2f ms   p99 %.2f ms   errors %d\n",
    summary.requests / seconds, latency:percentile(50) / 1000, latency:percentile(95) / 1000,
    latency:percentile(99) / 1000, summary.errors.status + summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
end

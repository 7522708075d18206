-- wrk: PUTs two bodies in turn (the files BODY_A and BODY_B) to the paths in PUT_PATHS (comma-separated, taken in
-- turn), so every request changes what is stored.
local function read(name)
  local file = assert(io.open(os.getenv(name), "rb"))
  local text = file:read("*a")
  file:close()
  return text
end
local bodies = {read("BODY_A"), read("BODY_B")}
local paths = {}
for path in string.gmatch(os.getenv("PUT_PATHS"), "[^,]+") do paths[#paths + 1] = path end
local headers = {["Content-Type"] = "application/json"}
local n = 0
request = function()
  n = n + 1
  local path = paths[(n - 1) % #paths + 1]
  -- each path sees the two bodies alternately
  local body = bodies[math.floor((n - 1) / #paths) % 2 + 1]
  return wrk.format("PUT", path, headers, body)
end

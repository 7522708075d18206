-- wrk: POSTs the body given in the environment (EXPORT_BODY), with the access key (EXPORT_KEY) when one is set.
wrk.method = os.getenv("EXPORT_METHOD") or "POST"
wrk.body = os.getenv("EXPORT_BODY")
wrk.headers["Content-Type"] = "application/json"
local key = os.getenv("EXPORT_KEY")
if key and key ~= "" then wrk.headers["Authorization"] = "Bearer " .. key end

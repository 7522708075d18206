-- wrk: POSTs the export body given in the environment (EXPORT_BODY) with the access key (EXPORT_KEY).
wrk.method = "POST"
wrk.body = os.getenv("EXPORT_BODY")
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("EXPORT_KEY")

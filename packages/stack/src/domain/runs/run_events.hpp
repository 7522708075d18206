// The frames of a run's event log, built only from checked data so that each one passes the client's event schema:
// texts trimmed and cut to their limits, optional members left out rather than empty, codes from the fixed lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tully::runs {

using Json = nlohmann::json;

inline constexpr std::string_view kProtocolVersion = "1.0";

// The run error codes a frame or a record may carry; anything else becomes UNKNOWN_ERROR.
std::string run_error_code(std::string_view code);
bool is_run_error_code(std::string_view code);

// Valid UTF-8 (bad bytes replaced), trimmed, cut to max_chars code points; nothing when blank.
std::optional<std::string> clean_text(std::string_view text, std::size_t max_chars);

// A progress frame. status: pending, running or cancelled. Blank action reads "progress".
Json progress_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, std::string_view action,
                    std::string_view status, std::string_view message = {}, std::optional<int> step = {},
                    std::optional<int> total_steps = {});

// The run result as frames and records carry it: {success, error (text or null), screenshots, artifacts, steps}
// cleaned from what an executor returned (steps and artifacts that break their rules are dropped).
Json clean_result(const Json& result);
Json result_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, const Json& result);

// A run error {code, message, details?, source?}; a blank message reads "The run failed.".
Json run_error(std::string_view code, std::string_view message, const Json& details = Json::object(),
               std::string_view source = {});
Json error_frame(std::string_view run_id, std::int64_t sequence, std::string_view timestamp, const Json& error);

// The JSON text of a value, with invalid UTF-8 replaced rather than refused.
std::string dump_json(const Json& value);

}  // namespace tully::runs

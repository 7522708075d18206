// The two failure reports: a startup-log entry, the message on standard error, and the text for the dialog.
#pragma once

#include <string>
#include <string_view>

namespace tully {

inline constexpr const char* kFailureDialogTitle = "TullyForge failed to start";

std::string builder_failure_message(std::string_view error);  // "TullyForge desktop host failed to initialize: …"
std::string startup_failure_message(std::string_view error);  // "TullyForge could not start.\n\n…"

// Appends the log entry, writes the message to standard error, and returns the dialog text: the message, plus
// "\n\nStartup log: {path}" when the log could be written.
std::string report_failure(std::string_view label, std::string_view message);

}  // namespace tully

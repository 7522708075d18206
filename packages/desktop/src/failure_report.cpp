#include "failure_report.h"

#include <iostream>

#include "startup_log.h"

namespace tully {

std::string builder_failure_message(std::string_view error) {
  return "TullyForge desktop host failed to initialize: " + std::string(error);
}

std::string startup_failure_message(std::string_view error) {
  return "TullyForge could not start.\n\n" + std::string(error);
}

std::string report_failure(std::string_view label, std::string_view message) {
  auto log_path = write_startup_log(label, message);
  std::string dialog_text(message);
  if (log_path) dialog_text += "\n\nStartup log: " + log_path->string();
  std::cerr << message << std::endl;
  return dialog_text;
}

}  // namespace tully

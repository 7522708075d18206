// The WebSocket channels and the topic names features publish to.
#pragma once

#include <string>
#include <string_view>

#include "api/services.hpp"
#include "http/app.hpp"

namespace tully::api {

// The topic of one automation run's events; a subscriber gets the stored events first, then the live ones.
std::string run_topic(std::string_view run_id);

// /api/ws/automation: {"type":"subscribe","runId":…} / {"type":"unsubscribe","runId":…}.
// /api/ws/chat and /api/ws/interview: open, and answer each request with an error until their features arrive.
void register_channels(http::App& app, Services& services);

}  // namespace tully::api

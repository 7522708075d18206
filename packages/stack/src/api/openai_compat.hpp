// GET /v1/models and POST /v1/chat/completions: the OpenAI-compatible surface (route tag `openai`).
#pragma once

#include "api/services.hpp"
#include "http/router.hpp"

namespace tully::api {

void register_openai_routes(http::Router& router, Services& services);

}  // namespace tully::api

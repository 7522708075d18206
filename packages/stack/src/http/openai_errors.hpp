// The OpenAI-compatible surface (/v1/…) answers every error in OpenAI's shape, so an OpenAI SDK raises its own typed
// errors: {"error": {"message", "type", "param", "code"}}. The request pipeline rewrites our error bodies for those
// paths in one place, the access gate's 401 and the body checks included.
#pragma once

#include <string_view>

#include "http/message.hpp"

namespace tully::http {

bool is_openai_path(std::string_view path);

// Rewrites an error answer ({"error": code, "message", "details"?}; details.param names the parameter) in OpenAI's
// shape. A success, or a body already in that shape, is left alone.
void to_openai_error(Response& response);

}  // namespace tully::http

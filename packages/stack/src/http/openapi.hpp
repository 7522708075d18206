// The API reference generated from the route table: an OpenAPI 3.1 document and a script-free HTML view of it.
#pragma once

#include <string>

#include "http/router.hpp"

namespace tully::http {

Json openapi_document(const Router& router, const std::string& title, const std::string& version);
std::string openapi_html(const Json& document);

}  // namespace tully::http

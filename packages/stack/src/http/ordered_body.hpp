// Bodies whose member order means something to the user (a cover letter's sections): read and answered with
// nlohmann::ordered_json, which keeps members in the order written where nlohmann::json sorts them.
#pragma once

#include <nlohmann/json.hpp>

#include "http/message.hpp"

namespace tully::http {

using OrderedJson = nlohmann::ordered_json;

// The request body read again keeping its members in order, with body_object's refusals (400 when it is not a JSON
// object; an empty body reads as {}).
OrderedJson body_ordered_object(const Request& request);

// As json_response, writing members in their order.
Response ordered_json_response(const OrderedJson& body, int status = 200);

}  // namespace tully::http

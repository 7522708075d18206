#include "http/ordered_body.hpp"

#include "http/json_reader.hpp"

namespace tully::http {

OrderedJson body_ordered_object(const Request& request) {
  body_object(request);  // the pipeline has parsed it: the same refusals for what is not a JSON object
  if (request.body.empty()) return OrderedJson::object();
  auto parsed = read_ordered_json(request.body);
  if (auto* error = std::get_if<JsonReadError>(&parsed))
    throw ApiError(400, "malformed_json", "The request body is not valid JSON: " + error->message + ".");
  return std::move(std::get<OrderedJson>(parsed));
}

Response ordered_json_response(const OrderedJson& body, int status) {
  Response response;
  response.status = status;
  response.headers.set("Content-Type", "application/json; charset=utf-8");
  // Replace, not throw: stored texts are valid UTF-8, but a response must never fail to serialise.
  response.body = body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  return response;
}

}  // namespace tully::http

// The OpenAI-compatible surface: GET /v1/models and POST /v1/chat/completions in OpenAI's wire format, streamed
// and not, behind the access key, so an OpenAI SDK pointed at this stack's /v1 works. Model `tully` follows the
// chat purpose's routing with its fallback; `<provider>/<model>` asks that provider and model only. Nothing is
// stored but usage. Errors take OpenAI's shape in the request pipeline (http/openai_errors.hpp).
#include "api/openai_compat.hpp"

#include <chrono>
#include <memory>
#include <set>

#include "domain/ai/routing.hpp"
#include "domain/json_fields.hpp"
#include "domain/settings/settings.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tully::api {

using http::Json;

namespace {

// The only model name that uses the chat routing; every other name must take the form
// provider/model.
constexpr std::string_view kRoutedModel = "tully";
// The most messages one request may carry; read_messages enforces it.
constexpr std::size_t kMaxMessages = 1000;

// Throws a 400 that names the offending parameter in details; the code defaults to invalid_value.
[[noreturn]] void fail_param(const std::string& param, const std::string& message,
                             const std::string& code = "invalid_value") {
  throw http::ApiError(400, code, message, {{"param", param}});
}

// The echoed model name is cut to 200 characters, so a very long name cannot inflate the error
// message.
[[noreturn]] void fail_model(const std::string& model) {
  throw http::ApiError(404, "model_not_found",
                       "The model '" + model.substr(0, 200) + "' does not exist. GET /v1/models lists the models.",
                       {{"param", "model"}});
}

// One entry of the model list; /v1/models shows it as "<provider id>/<model>".
struct ListedModel {
  ai::Provider provider;
  std::string model;
};

// The configured providers' listed models (from their diagnostics), in catalogue order.
std::vector<ListedModel> listed_models(Services& services) {
  // The settings are read once. Configured providers are worked out from the public settings view
  // together with the stored secrets.
  const Json settings = services.workspace.settings();
  const auto configured = domain::configured_providers(
      domain::public_settings_view(settings, services.workspace.stored_secrets()));
  std::vector<ListedModel> models;
  // Diagnostics may be missing at any level; each lookup is null-checked, so a missing level just
  // means no listed models.
  const Json* diagnostics = domain::member(settings, "providerDiagnostics");
  // Iterates kProviders, so the result follows that list's order, not the order in the settings.
  for (ai::Provider provider : ai::kProviders) {
    if (configured.count(provider) == 0) continue;
    const Json* diagnostic = diagnostics ? domain::member(*diagnostics, ai::provider_id(provider)) : nullptr;
    const Json* listed = diagnostic ? domain::member(*diagnostic, "availableModels") : nullptr;
    bool any = false;
    if (listed && listed->is_array()) {
      for (const auto& m : *listed) {
        // Entries that are not text, or are empty, are skipped without error.
        if (!m.is_string() || m.get<std::string>().empty()) continue;
        models.push_back({provider, m.get<std::string>()});
        any = true;
      }
    }
    // A provider never checked still offers its default model.
    if (!any) {
      // The fallback asks the chat plan restricted to this provider for its first attempt's model.
      // A provider whose plan gives none adds nothing to the list.
      auto plan = domain::plan_attempts("chat", settings, {provider});
      if (!plan.attempts.empty() && !plan.attempts[0].model.empty()) models.push_back({provider, plan.attempts[0].model});
    }
  }
  return models;
}

// The request read and checked: what the gateway call needs.
struct CompletionRequest {
  std::vector<ai::ChatMessage> messages;
  domain::AiCallOptions options;
  // Set only from a boolean stream member; it decides between complete_streamed and
  // complete_whole.
  bool stream = false;
  // Used only when streaming; it adds a final chunk that carries usage.
  bool include_usage = false;
  // Kept verbatim: streamed chunks carry it until the answering model is known.
  std::string requested_model;
};

// Null gives "" and a string is kept as is. A list of text parts is joined with "\n" only between
// non-empty text, so ["a","b"] gives "a\nb", while an empty first part followed by "b" gives "b".
std::string text_of(const Json& content, std::size_t index) {
  const std::string param = "messages[" + std::to_string(index) + "].content";
  if (content.is_null()) return "";
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) fail_param(param, "content must be a text or a list of text parts.");
  std::string text;
  for (const auto& part : content) {
    if (!part.is_object() || part.value("type", std::string()) != "text" || !part.contains("text") ||
        !part["text"].is_string()) {
      // Images, audio and files are refused rather than dropped: the model would answer without them.
      fail_param(param, "Only text content parts are supported here.", "unsupported_parameter");
    }
    if (!text.empty()) text += "\n";
    text += part["text"].get<std::string>();
  }
  return text;
}

// Requires 1 to kMaxMessages entries. Each entry needs a text role; developer is mapped to system.
std::vector<ai::ChatMessage> read_messages(const Json& body) {
  auto found = body.find("messages");
  if (found == body.end() || !found->is_array() || found->empty() || found->size() > kMaxMessages)
    fail_param("messages", "messages must be a list of 1 to 1000 messages.");
  std::vector<ai::ChatMessage> messages;
  for (std::size_t i = 0; i < found->size(); ++i) {
    const Json& m = (*found)[i];
    const std::string param = "messages[" + std::to_string(i) + "]";
    if (!m.is_object() || !m.contains("role") || !m["role"].is_string())
      fail_param(param + ".role", "Each message needs a role.");
    const std::string role = m["role"].get<std::string>();
    ai::Role read_role;
    if (role == "system" || role == "developer") {
      read_role = ai::Role::system;
    } else if (role == "user") {
      read_role = ai::Role::user;
    } else if (role == "assistant") {
      read_role = ai::Role::assistant;
      // An assistant message carrying tool_calls is refused, not stripped.
      if (m.contains("tool_calls")) fail_param(param + ".tool_calls", "Tool calls are not supported here.");
    } else {
      fail_param(param + ".role", "role must be system, developer, user or assistant.");
    }
    // A missing content member is read like null and becomes an empty text.
    std::string text = text_of(m.contains("content") ? m["content"] : Json(nullptr), i);
    // UTF-8 is checked on the joined text, after the parts have been combined.
    if (!is_valid_utf8(text)) fail_param(param + ".content", "content must be valid UTF-8.");
    messages.push_back({read_role, std::move(text)});
  }
  return messages;
}

// Absent or null gives nullopt. Otherwise the value must be a JSON integer from 1 to 1000000, so
// 5.0 fails as a float and the cast to int always fits.
std::optional<int> read_token_limit(const Json& body, const char* name) {
  auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer() || found->get<long long>() < 1 || found->get<long long>() > 1'000'000)
    fail_param(name, std::string(name) + " must be a whole number from 1 to 1000000.");
  return static_cast<int>(found->get<long long>());
}

// Checks run in a fixed order: unknown names, model, messages, then options. The first failure
// throws, so only one parameter is ever reported.
CompletionRequest read_completion(Services& services, const Json& body) {
  // Parameters this surface cannot honour are refused by name, never ignored: the caller would get another answer
  // than the one it asked for.
  static const std::set<std::string> known = {"model", "messages", "stream", "stream_options", "max_tokens",
                                              "max_completion_tokens", "temperature", "n", "response_format", "user"};
  // A name is echoed only up to 100 characters, in both the param field and the message.
  for (const auto& [name, value] : body.items()) {
    if (known.count(name) == 0)
      fail_param(name.substr(0, 100), "Unsupported parameter: '" + name.substr(0, 100) + "'.", "unsupported_parameter");
  }
  CompletionRequest request;
  auto model = body.find("model");
  if (model == body.end() || !model->is_string() || is_blank(model->get<std::string>()))
    fail_param("model", "model must be a non-empty text.");
  request.requested_model = model->get<std::string>();
  request.messages = read_messages(body);

  if (auto stream = body.find("stream"); stream != body.end() && !stream->is_null()) {
    if (!stream->is_boolean()) fail_param("stream", "stream must be true or false.");
    request.stream = stream->get<bool>();
  }
  if (auto options = body.find("stream_options"); options != body.end() && !options->is_null()) {
    if (!options->is_object()) fail_param("stream_options", "stream_options must be an object.");
    auto usage = options->find("include_usage");
    if (usage != options->end() && !usage->is_boolean())
      fail_param("stream_options.include_usage", "include_usage must be true or false.");
    request.include_usage = usage != options->end() && usage->get<bool>();
  }
  auto limit = read_token_limit(body, "max_completion_tokens");
  // max_completion_tokens wins when it is set. max_tokens is read, and checked, only when the
  // former is absent or null.
  request.options.max_output_tokens = limit ? limit : read_token_limit(body, "max_tokens");
  if (auto t = body.find("temperature"); t != body.end() && !t->is_null()) {
    // is_finite_number comes first, so get<double> only runs on a finite number; the range is 0 to
    // 2 inclusive.
    if (!domain::is_finite_number(*t) || t->get<double>() < 0 || t->get<double>() > 2)
      fail_param("temperature", "temperature must be a number from 0 to 2.");
    request.options.temperature = t->get<double>();
  }
  if (auto n = body.find("n"); n != body.end() && !n->is_null()) {
    // The value must be the integer 1. Any other value, including 1.0 stored as a float, is
    // refused.
    if (!n->is_number_integer() || n->get<long long>() != 1) fail_param("n", "Only n = 1 is supported here.");
  }
  if (auto format = body.find("response_format"); format != body.end() && !format->is_null()) {
    // A value that is not an object has type "", which fails the check below.
    const std::string type = format->is_object() ? format->value("type", std::string()) : "";
    if (type != "text" && type != "json_object")
      fail_param("response_format", "response_format must be {\"type\": \"text\"} or {\"type\": \"json_object\"}.");
    request.options.json_object = type == "json_object";
  }
  // user is only type-checked and is otherwise unused.
  if (auto user = body.find("user"); user != body.end() && !user->is_null() && !user->is_string())
    fail_param("user", "user must be a text.");

  // Every call from this surface carries the label "v1".
  request.options.label = "v1";
  if (request.requested_model != kRoutedModel) {
    // "<provider>/<model>": that provider and model only, when the provider is configured and offers the model.
    const auto slash = request.requested_model.find('/');
    // Only the first slash splits the name: "local/llama3.2:latest" gives provider "local" and
    // model "llama3.2:latest", and "local/a/b" gives model "a/b". A name without a slash fails as
    // an unknown model.
    auto provider = slash == std::string::npos ? std::nullopt
                                               : ai::parse_provider(request.requested_model.substr(0, slash));
    if (!provider) fail_model(request.requested_model);
    const std::string wanted = request.requested_model.substr(slash + 1);
    bool offered = false;
    // The list is rebuilt for each request and scanned in full; a match needs both the provider
    // and the exact model name.
    for (const auto& listed : listed_models(services))
      offered = offered || (listed.provider == *provider && listed.model == wanted);
    if (!offered) fail_model(request.requested_model);
    // Restricts the call to this one provider and model.
    request.options.only = std::make_pair(*provider, wanted);
  }
  return request;
}

// Seconds since the Unix epoch, used for the created field.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Uses the same "<provider id>/<model>" form as the /v1/models ids, so a client can send the
// answered name back as a model.
std::string answered_model(const domain::AiAnswer& answer) {
  return std::string(ai::provider_id(answer.provider)) + "/" + answer.model;
}

// total_tokens is the sum of input and output tokens, for example 9 + 3 = 12.
Json usage_json(const domain::AiAnswer& answer) {
  return {{"prompt_tokens", answer.input_tokens},
          {"completion_tokens", answer.output_tokens},
          {"total_tokens", answer.input_tokens + answer.output_tokens}};
}

// Invalid UTF-8 in model output is replaced rather than allowed to make dump throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A failure in our error body, for the pipeline to reshape (before a stream began).
http::Response failure_response(const domain::AiFailure& failure) {
  // Converts the AI failure into an ordinary error answer with its HTTP status; this is usable
  // only while no stream head has been sent.
  Refusal refusal = domain::ai_refusal(failure);
  return http::error_response(http_status_of(refusal.kind), refusal.code, refusal.what(), refusal.details);
}

// Once the stream has begun, the status can no longer change, so the failure goes out as an event
// with type upstream_error and the failure kind as its code.
Json failure_event(const domain::AiFailure& failure) {
  Refusal refusal = domain::ai_refusal(failure);
  return {{"error", {{"message", refusal.what()}, {"type", "upstream_error"}, {"param", nullptr},
                     {"code", ai::failure_kind_id(failure.kind)}}}};
}

// One streamed completion: the head goes out with the first chunk, so a failure before any text is still an
// ordinary error answer with its status.
struct StreamState {
  // One shared object per streamed request, used by both the chunk callback and the done callback.
  explicit StreamState(http::Responder r) : responder(std::move(r)) {}
  http::Responder responder;
  // The id and created are fixed once here, so every chunk of one completion shares them.
  std::string id = "chatcmpl-" + new_uuid();
  std::int64_t created = unix_now();
  std::string model;
  bool include_usage = false;
  // Serialises on_chunk and on_done, so started and the order of writes stay consistent.
  std::mutex mutex;
  bool started = false;

  // The model name is a parameter because the closing chunk names the answering model while
  // earlier chunks name the requested one.
  Json chunk(const Json& delta, const Json& finish_reason, const std::string& model_name) const {
    return {{"id", id}, {"object", "chat.completion.chunk"}, {"created", created}, {"model", model_name},
            {"choices", Json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish_reason}}})}};
  }

  // Called with the lock held.
  void start_locked() {
    // Guards the head and the opening role chunk, so they go out exactly once.
    if (started) return;
    started = true;
    responder.start_stream(200, http::sse_headers());
    // The first event carries role assistant with empty content, before any text.
    responder.write(http::sse_event(dump(chunk({{"role", "assistant"}, {"content", ""}}, nullptr, model))));
  }

  void on_chunk(std::string_view text) {
    std::lock_guard lock(mutex);
    // The first text chunk also sends the head, so the status stays open until text arrives.
    start_locked();
    responder.write(http::sse_event(dump(chunk({{"content", text}}, nullptr, model))));
  }

  void on_done(const domain::AiOutcome& outcome) {
    std::lock_guard lock(mutex);
    // A failure before the start is answered as a normal error with its status; after the start,
    // an error event is written and the stream ends without [DONE].
    if (!outcome.ok()) {
      if (!started) {
        responder.complete(failure_response(*outcome.failure));
        return;
      }
      responder.write(http::sse_event(dump(failure_event(*outcome.failure))));
      responder.finish();
      return;
    }
    // A successful answer that produced no text still sends the head and the role chunk before
    // closing.
    start_locked();
    const std::string by = answered_model(*outcome.answer);
    // The closing chunk has an empty delta and finish_reason stop.
    responder.write(http::sse_event(dump(chunk(Json::object(), "stop", by))));
    // The usage chunk has an empty choices list, as OpenAI streaming sends it.
    if (include_usage) {
      Json usage = {{"id", id}, {"object", "chat.completion.chunk"}, {"created", created}, {"model", by},
                    {"choices", Json::array()}, {"usage", usage_json(*outcome.answer)}};
      responder.write(http::sse_event(dump(usage)));
    }
    // The literal [DONE] event marks the end of a successful stream.
    responder.write(http::sse_event("[DONE]"));
    responder.finish();
  }
};

// Registers a cancel hook so an aborted request cancels the AI call, then answers once with the
// whole completion or the error.
void complete_whole(Services& services, CompletionRequest request, http::Responder responder) {
  auto call = services.ai.complete("chat", std::move(request.messages), std::move(request.options));
  responder.on_cancel([call] { call->cancel(); });
  call->on_done([responder](const domain::AiOutcome& outcome) mutable {
    if (!outcome.ok()) {
      responder.complete(failure_response(*outcome.failure));
      return;
    }
    const auto& answer = *outcome.answer;
    // A fresh id and the time at which the answer arrived, not the time the request was made.
    Json body = {{"id", "chatcmpl-" + new_uuid()},
                 {"object", "chat.completion"},
                 {"created", unix_now()},
                 {"model", answered_model(answer)},
                 {"choices", Json::array({{{"index", 0},
                                           {"message", {{"role", "assistant"}, {"content", answer.text},
                                                        {"refusal", nullptr}}},
                                           {"logprobs", nullptr},
                                           {"finish_reason", "stop"}}})},
                 {"usage", usage_json(answer)}};
    responder.complete(http::json_response(body));
  });
}

// The state is shared by the chunk callback and the done callback through a shared pointer, so it
// lives until both have run. The model and include_usage are set before the call starts.
void complete_streamed(Services& services, CompletionRequest request, http::Responder responder) {
  auto state = std::make_shared<StreamState>(responder);
  state->model = request.requested_model;
  state->include_usage = request.include_usage;
  auto call = services.ai.stream("chat", std::move(request.messages), std::move(request.options),
                                 [state](std::string_view text) { state->on_chunk(text); });
  // Cancelling the request cancels the AI call, the same as in complete_whole.
  responder.on_cancel([call] { call->cancel(); });
  call->on_done([state](const domain::AiOutcome& outcome) { state->on_done(outcome); });
}

}  // namespace

// Registers the model list and the chat completion routes; both capture services by reference.
void register_openai_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/v1/models",
      .tag = "openai",
      .summary = "Models for OpenAI SDKs",
      .description =
          "OpenAI's model list: `tully` (the chat routing with its fallback) and `<provider>/<model>` for each model "
          "a configured provider listed (that provider and model only). Errors in OpenAI's shape.",
      .response_example = Json::parse(R"({"object": "list", "data": [
        {"id": "tully", "object": "model", "created": 1765800000, "owned_by": "tully"},
        {"id": "local/llama3.2:latest", "object": "model", "created": 1765800000, "owned_by": "local"}]})"),
      .handler = [&services](const http::Request&) {
        // A single timestamp is used for every entry of this list.
        const auto created = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
        // The routed model always comes first, followed by the listed models in listed_models
        // order.
        Json data = Json::array({{{"id", kRoutedModel}, {"object", "model"}, {"created", created},
                                  {"owned_by", "tully"}}});
        for (const auto& listed : listed_models(services)) {
          data.push_back({{"id", std::string(ai::provider_id(listed.provider)) + "/" + listed.model},
                          {"object", "model"}, {"created", created}, {"owned_by", ai::provider_id(listed.provider)}});
        }
        return http::json_response({{"object", "list"}, {"data", std::move(data)}});
      },
  });

  router.add({
      .method = "POST",
      .pattern = "/v1/chat/completions",
      .tag = "openai",
      .summary = "Chat completion for OpenAI SDKs",
      .description =
          "OpenAI's Chat Completions request (model, messages with roles system, developer, user and assistant and "
          "text content, stream, stream_options.include_usage, max_tokens or max_completion_tokens, temperature, "
          "response_format text or json_object, n = 1) answered as chat.completion, or streamed as "
          "chat.completion.chunk events ending with `data: [DONE]`. `model` in the answer names the provider and "
          "model that answered. Tools, functions, n > 1, non-text parts and unknown parameters: 400 naming the "
          "parameter. An unknown model: 404 model_not_found; a provider failure: 502 (type upstream_error). Only "
          "usage is stored.",
      .request_example = Json::parse(R"({"model": "tully", "messages": [{"role": "user", "content": "Hi"}],
        "stream": false})"),
      .response_example = Json::parse(R"({"id": "chatcmpl-1", "object": "chat.completion", "created": 1765800000,
        "model": "local/llama3.2:latest", "choices": [{"index": 0, "message": {"role": "assistant",
        "content": "Hello!", "refusal": null}, "logprobs": null, "finish_reason": "stop"}],
        "usage": {"prompt_tokens": 9, "completion_tokens": 3, "total_tokens": 12}})"),
      .async_handler = [&services](const http::Request& request, http::Responder responder) {
        // read_completion throws before the responder is used, so every validation error is
        // answered as an ordinary error.
        const Json& body = http::body_object(request);
        CompletionRequest completion = read_completion(services, body);
        if (completion.stream) {
          complete_streamed(services, std::move(completion), responder);
        } else {
          complete_whole(services, std::move(completion), responder);
        }
      },
  });
}

}  // namespace tully::api

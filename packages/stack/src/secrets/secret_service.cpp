#include "secrets/secret_service.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <string_view>

namespace tully::secrets {
namespace {

const SecretSchema* data_key_schema() {
  static const SecretSchema schema = {
      "io.tullyforge.WorkspaceDataKey",
      SECRET_SCHEMA_NONE,
      {
          {"location", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &schema;
}

// State shared with a libsecret callback. On a time-out the operation is cancelled; if its
// callback still has not run by then, the state is deliberately leaked, since the pending
// operation keeps pointing at it.
struct Pending {
  bool done = false;
  bool found = false;
  bool failed = false;
  std::string value;
};

void on_lookup(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  gchar* password = secret_password_lookup_finish(result, &error);
  if (error != nullptr) {
    pending->failed = true;
    g_error_free(error);
  } else if (password != nullptr) {
    pending->found = true;
    pending->value = password;
    secret_password_free(password);
  }
  pending->done = true;
}

void on_store(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  pending->found = secret_password_store_finish(result, &error) == TRUE;
  if (error != nullptr) {
    pending->failed = true;
    g_error_free(error);
  }
  pending->done = true;
}

gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Runs `start` on a private main context and iterates it until the callback has run or the
// deadline passed. Returns the finished state, or nothing on a time-out.
template <typename Start>
std::optional<Pending> run_bounded(Start start, std::chrono::milliseconds timeout) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  auto* pending = new Pending();

  bool expired = false;
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(deadline, on_deadline, &expired, nullptr);
  g_source_attach(deadline, context);

  start(cancellable, pending);
  while (!pending->done && !expired) g_main_context_iteration(context, TRUE);

  if (!pending->done) {
    g_cancellable_cancel(cancellable);
    // Give the cancelled operation a brief chance to finish so its state can be freed.
    for (int spin = 0; spin < 50 && !pending->done; ++spin) g_main_context_iteration(context, FALSE);
  }
  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_main_context_pop_thread_default(context);

  std::optional<Pending> outcome;
  if (pending->done) {
    outcome = std::move(*pending);
    delete pending;
    g_object_unref(cancellable);
    g_main_context_unref(context);
  }
  return outcome;
}

// libsecret keeps one connection and session to the Secret Service per process, which go stale when the keyring
// daemon is restarted (as on unlocking after a new login). The key is fetched rarely (at start, and on the next use
// of a secret while locked), so each fetch starts afresh.
void forget_service() { secret_service_disconnect(); }

}  // namespace

bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && std::string_view(address).find_first_not_of(" \t") != std::string_view::npos;
}

SecretServiceLookup lookup_data_key(const std::string& location, std::chrono::milliseconds timeout) {
  if (!session_bus_configured()) return {};
  auto pending = run_bounded(
      [&](GCancellable* cancellable, Pending* state) {
        secret_password_lookup(data_key_schema(), cancellable, on_lookup, state, "location", location.c_str(),
                               static_cast<char*>(nullptr));
      },
      timeout);
  forget_service();
  if (!pending || pending->failed) return {};
  if (!pending->found) return {SecretServiceStatus::missing, {}};
  return {SecretServiceStatus::found, std::move(pending->value)};
}

bool store_data_key(const std::string& location, const std::string& value, std::chrono::milliseconds timeout) {
  if (!session_bus_configured()) return false;
  auto pending = run_bounded(
      [&](GCancellable* cancellable, Pending* state) {
        secret_password_store(data_key_schema(), SECRET_COLLECTION_DEFAULT, "TullyForge workspace data key",
                              value.c_str(), cancellable, on_store, state, "location", location.c_str(),
                              static_cast<char*>(nullptr));
      },
      timeout);
  forget_service();
  return pending && !pending->failed && pending->found;
}

}  // namespace tully::secrets

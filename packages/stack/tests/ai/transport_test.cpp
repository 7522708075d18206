/*
 * Runs Transport against ScriptedHttpServer on loopback. Each call starts with start_call, and its
 * SseEvents and single TransportResult arrive through callbacks on the transport's own thread.
 * Outcome gathers them under a mutex, so the test thread can wait for them with a bound. The
 * fixture starts the transport in SetUp before any call. The tests cover streaming and plain
 * answers, idle and total time-outs, unreachable servers, cancellation, the call queue, size caps,
 * error answers, redirects, the proxy choice, timers, throwing callbacks, connection reuse and
 * stop.
 */
#include "ai/transport.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "ai/scripted_http_server.hpp"

namespace tully::ai {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using Piece = ScriptedHttpServer::Piece;

constexpr auto kGenerous = 10s;  // how long a test waits for something that should happen soon

// What one call produced, gathered from the AI thread.
struct Outcome {
  // Guards every field, because the callbacks write from the transport's thread while the test
  // thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SseEvent> events;
  std::vector<TransportResult> results;  // more than one would be a fault
  // Ids of every thread that ran a callback, used to check that all callbacks ran on one thread
  // that is not the test's.
  std::set<std::thread::id> threads;

  // The returned keep_going goes back to the transport. false asks it to end the stream after this
  // event.
  EventCallback on_event(bool keep_going = true) {
    return [this, keep_going](const SseEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
      threads.insert(std::this_thread::get_id());
      changed.notify_all();
      return keep_going;
    };
  }
  DoneCallback on_done() {
    return [this](TransportResult result) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(result));
      threads.insert(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  // Waits up to kGenerous for count events and returns false on time-out, so the caller can ASSERT
  // instead of hanging.
  bool wait_events(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kGenerous, [&] { return events.size() >= count; });
  }
  // On time-out it records a failure and returns a default TransportResult, so the test continues
  // to its other checks. Otherwise it returns the first result.
  TransportResult wait_done() {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, kGenerous, [&] { return !results.empty(); })) {
      ADD_FAILURE() << "the call never completed";
      return {};
    }
    return results.front();
  }
  // Counts results. A call that completes twice shows up here as 2.
  std::size_t completions() {
    std::lock_guard lock(mutex);
    return results.size();
  }
};

// Builds a request to the scripted server with a fixed bearer header and a small JSON body. The
// method keeps its default, which the first test shows is POST. loopback true keeps the call away
// from any proxy.
TransportRequest post_to(const ScriptedHttpServer& server, const std::string& path, bool stream) {
  TransportRequest request;
  request.base_url = server.base_url();
  request.wire = {path, {{"Authorization", "Bearer test-key"}, {"Content-Type", "application/json"}}, R"({"q":1})"};
  request.loopback = true;
  request.stream = stream;
  return request;
}

// Frames data as one complete SSE event.
std::string sse(const std::string& data) { return "data: " + data + "\n\n"; }

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { transport.start(); }

  // Returns 0 when start_call refuses the call, after recording the refusal as a test failure.
  CallId start(TransportRequest request, Outcome& outcome, bool keep_going = true) {
    auto id = transport.start_call(std::move(request), outcome.on_event(keep_going), outcome.on_done());
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  // Declared before the transport, so the transport is destroyed first and ends its calls while
  // the server is still there.
  ScriptedHttpServer server;
  Transport transport;
};

TEST_F(TransportTest, StreamHandsOutEventsSplitAnywhereAndPaused) {
  // The pieces split the first event's JSON mid-value, end it with CRLF, and split the two-line
  // delta event across pieces, with 50 ms pauses in between. The keep-alive comment must produce
  // no event.
  server.on("/chat", {.pieces = {{0ms, ": keep-alive\n\n"},
                                 {50ms, "data: {\"a\""},
                                 {50ms, ":1}\r\n\r\nevent: delta\ndata: two\n"},
                                 {50ms, "data: lines\n\n"},
                                 {50ms, sse("[DONE]")}}});
  Outcome outcome;
  start(post_to(server, "/chat", true), outcome);
  TransportResult result = outcome.wait_done();

  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.status, 200);
  EXPECT_FALSE(result.partial_event);
  EXPECT_FALSE(result.stopped);
  // A successful stream hands its data only to the event callback, so the body stays empty.
  EXPECT_TRUE(result.body.empty());
  // The delta event's two data lines are joined with a newline.
  std::vector<SseEvent> expected = {{"", R"({"a":1})"}, {"delta", "two\nlines"}, {"", "[DONE]"}};
  EXPECT_EQ(outcome.events, expected);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/chat");
  // The server records header names in lower case.
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer test-key");
  EXPECT_EQ(requests[0].body, R"({"q":1})");
}

TEST_F(TransportTest, PlainAnswersComeWholeForPostAndGet) {
  server.on("/reply", {.pieces = {{0ms, R"({"text":)"}, {30ms, R"("hi"})"}}});
  server.on("/models", {.pieces = {{0ms, R"({"data":[]})"}}});
  // Both calls run at the same time, one POST and one GET.
  Outcome posted, listed;
  start(post_to(server, "/reply", false), posted);
  TransportRequest get = post_to(server, "/models", false);
  get.method = HttpMethod::get;
  start(get, listed);

  TransportResult reply = posted.wait_done();
  EXPECT_FALSE(reply.failure);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"text":"hi"})");
  TransportResult models = listed.wait_done();
  EXPECT_FALSE(models.failure);
  EXPECT_EQ(models.body, R"({"data":[]})");
  // A plain answer never reaches the event callback.
  EXPECT_TRUE(posted.events.empty());

  for (const auto& request : server.requests()) {
    if (request.target == "/models") {
      EXPECT_EQ(request.method, "GET");
      EXPECT_TRUE(request.body.empty());
    }
  }
}

TEST_F(TransportTest, IdleTimeOutsEndTheCall) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::size_t events_before;
  };
  // The 30 s pause is far beyond the 300 ms idle limit. The server's pause wakes once the server
  // stops, so the test does not wait it out.
  const std::vector<Case> cases = {
      {"no first byte", {{30s, sse("late")}}, 0},
      {"a gap after the first event", {{0ms, sse("first")}, {30s, sse("late")}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate path for each case, so the second case does not replace the first one's route.
    std::string path = std::string("/") + (c.events_before == 0 ? "silent" : "gap");
    server.on(path, {.pieces = c.pieces});
    TransportRequest request = post_to(server, path, true);
    request.idle_timeout = 300ms;
    Outcome outcome;
    start(request, outcome);
    TransportResult result = outcome.wait_done();
    EXPECT_EQ(result.failure, FailureKind::timeout);
    EXPECT_EQ(result.status, 200);  // the head came; the tokens did not
    EXPECT_EQ(outcome.events.size(), c.events_before);
  }
}

TEST_F(TransportTest, TotalCeilingEndsABusyStream) {
  std::vector<Piece> pieces;
  // 200 comment pieces 50 ms apart never go quiet for 5 s but would take about 10 s in all, so
  // only the 500 ms total ceiling can end the call.
  for (int i = 0; i < 200; ++i) pieces.push_back({50ms, ": still here\n\n"});
  server.on("/busy", {.pieces = pieces});
  server.on("/quick", {.pieces = {{0ms, "ok"}}});
  // The second pass first runs a quick call, so the busy call reuses an open connection. The
  // connection count shows whether a new one was opened, and the ceiling must hold either way.
  for (bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "on a reused connection" : "on a new connection");
    if (reused) {
      Outcome quick;
      start(post_to(server, "/quick", false), quick);
      quick.wait_done();
    }
    int connections = server.connections();
    TransportRequest request = post_to(server, "/busy", true);
    request.idle_timeout = 5s;
    request.total_timeout = 500ms;
    Outcome outcome;
    start(request, outcome);
    EXPECT_EQ(outcome.wait_done().failure, FailureKind::timeout);  // not `unreachable`: the server was there
    EXPECT_EQ(server.connections(), reused ? connections : connections + 1);
  }
}

TEST_F(TransportTest, RefusedConnectionIsUnreachable) {
  // A port that was just free: bound, then closed, so nothing listens there.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 takes a free port from the kernel. Closing the socket without listening
  // leaves nothing on that port, so a connect there is refused.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);

  // Both the plain path and the streaming path must report unreachable.
  for (bool stream : {false, true}) {
    TransportRequest request;
    request.base_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    request.wire.path = "/chat";
    request.loopback = true;
    request.stream = stream;
    Outcome outcome;
    start(request, outcome);
    TransportResult result = outcome.wait_done();
    EXPECT_EQ(result.failure, FailureKind::unreachable);
    // No answer head arrived, so no status is set.
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(TransportTest, AConnectionThatNeverOpensIsUnreachable) {
  // A listener whose accept queue is full: the kernel drops further connection attempts, so connecting hangs until
  // the loopback connect time-out.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of 0 lets the filler connections below fill the accept queue.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so these connects do not stall the test thread.
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }

  TransportRequest request;
  request.base_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  request.wire.path = "/chat";
  request.loopback = true;
  request.idle_timeout = 30s;  // the connect time-out comes first
  Outcome outcome;
  start(request, outcome);
  EXPECT_EQ(outcome.wait_done().failure, FailureKind::unreachable);
  // The fillers are closed only after the call, so the queue stays full while the call runs.
  for (int filler : fillers) ::close(filler);
  ::close(listener);
}

TEST_F(TransportTest, CancelMidStreamClosesTheConnectionAndCompletesOnce) {
  // hold_open keeps the answer open after the first event, so only the cancel can end the call.
  server.on("/chat", {.pieces = {{0ms, sse("first")}}, .hold_open = true});
  Outcome outcome;
  CallId id = start(post_to(server, "/chat", true), outcome);
  ASSERT_TRUE(outcome.wait_events(1));

  std::thread other([&] { transport.cancel(id); });  // from any thread
  other.join();
  TransportResult result = outcome.wait_done();
  EXPECT_EQ(result.failure, FailureKind::cancelled);
  EXPECT_TRUE(server.wait_for_client_close(1)) << "the server never saw the connection end";

  transport.cancel(id);  // again, after the end: nothing happens
  // A later call proves the loop went round after the second cancel.
  server.on("/after", {.pieces = {{0ms, "ok"}}});
  Outcome after;
  start(post_to(server, "/after", false), after);
  after.wait_done();
  // Checked after a later call has completed: the first call still has exactly one completion, so
  // neither cancel produced a second one.
  EXPECT_EQ(outcome.completions(), 1u);
}

TEST_F(TransportTest, QueuedCallsWaitForAFreeSlotAndCanBeCancelledThere) {
  // One running call and one waiting call at most.
  Transport narrow({.max_active_calls = 1, .max_queued_calls = 1});
  narrow.start();
  server.on("/hold", {.pieces = {{0ms, sse("first")}}, .hold_open = true});
  server.on("/quick", {.pieces = {{0ms, "ok"}}});

  Outcome holding, queued, refused;
  CallId first = *narrow.start_call(post_to(server, "/hold", true), holding.on_event(), holding.on_done());
  ASSERT_TRUE(holding.wait_events(1));
  // The only slot is busy, so this call is queued and not sent.
  auto second = narrow.start_call(post_to(server, "/quick", false), queued.on_event(), queued.on_done());
  ASSERT_TRUE(second.has_value());
  // Both places taken: refused, and no callback ever runs for it.
  EXPECT_FALSE(narrow.start_call(post_to(server, "/quick", false), refused.on_event(), refused.on_done()));

  // Cancelling a queued call completes it as cancelled without ever sending it. The check that no
  // /quick request reached the server confirms this.
  narrow.cancel(*second);
  EXPECT_EQ(queued.wait_done().failure, FailureKind::cancelled);
  narrow.cancel(first);
  EXPECT_EQ(holding.wait_done().failure, FailureKind::cancelled);
  for (const auto& request : server.requests()) EXPECT_NE(request.target, "/quick");

  // The slot is free again: a queued call starts once the running one ends.
  Outcome third, fourth;
  // With one slot, b waits behind a and starts once a ends, so both end with "ok".
  auto a = narrow.start_call(post_to(server, "/quick", false), third.on_event(), third.on_done());
  auto b = narrow.start_call(post_to(server, "/quick", false), fourth.on_event(), fourth.on_done());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(third.wait_done().body, "ok");
  EXPECT_EQ(fourth.wait_done().body, "ok");
  // A refused start_call never runs either callback.
  EXPECT_EQ(refused.completions(), 0u);
}

TEST_F(TransportTest, RepliesOverTheirCapsAreBadResponses) {
  struct Case {
    const char* name;
    bool stream;
    std::vector<Piece> pieces;
  };
  const std::string kilobyte(1024, 'x');
  // A plain body of 3 KiB exceeds max_body_bytes. Three 1 KiB events plus framing exceed the same
  // total for a stream. One event of 6 + 1024 + 600 bytes exceeds the 1500-byte event cap while
  // staying under the total.
  const std::vector<Case> cases = {
      {"plain body over the cap", false, {{0ms, kilobyte}, {0ms, kilobyte}, {0ms, kilobyte}}},
      {"stream over the total cap", true, {{0ms, sse(kilobyte)}, {10ms, sse(kilobyte)}, {10ms, sse(kilobyte)}}},
      {"one event over the event cap", true, {{0ms, "data: " + kilobyte}, {10ms, std::string(600, 'x') + "\n\n"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/big" + std::to_string(n++);
    // hold_open means the server never ends the answer, so only the transport closing the
    // connection can end each case.
    server.on(path, {.pieces = c.pieces, .hold_open = true});
    TransportRequest request = post_to(server, path, c.stream);
    request.max_body_bytes = 2048;
    request.max_event_bytes = 1500;
    Outcome outcome;
    start(request, outcome);
    TransportResult result = outcome.wait_done();
    EXPECT_EQ(result.failure, FailureKind::bad_response);
    // Whatever was read before the cap was hit must never be returned beyond it.
    EXPECT_LE(result.body.size(), 2048u);
    // n has already been incremented, so it equals the number of cases run so far, and the closes
    // counted by the server add up across cases.
    EXPECT_TRUE(server.wait_for_client_close(n));  // the rest is not read: the connection is closed
  }
}

TEST_F(TransportTest, AStreamCutShortIsReported) {
  // The answer ends properly but inside an event: the caller decides that the stream was cut short.
  server.on("/partial", {.pieces = {{0ms, sse("whole")}, {10ms, "data: half"}}});
  // The connection drops in the middle of the answer.
  server.on("/dropped", {.pieces = {{0ms, sse("whole")}}, .cut_connection = true});

  Outcome partial, dropped;
  start(post_to(server, "/partial", true), partial);
  start(post_to(server, "/dropped", true), dropped);
  TransportResult ended_inside = partial.wait_done();
  // A cleanly ended answer that stops inside an event is not a failure. Instead, partial_event
  // reports it.
  EXPECT_FALSE(ended_inside.failure);
  EXPECT_TRUE(ended_inside.partial_event);
  EXPECT_EQ(partial.events.size(), 1u);
  TransportResult cut = dropped.wait_done();
  // A connection lost mid-answer is a bad_response, but the event received before the loss was
  // still delivered.
  EXPECT_EQ(cut.failure, FailureKind::bad_response);
  EXPECT_EQ(dropped.events.size(), 1u);
}

TEST_F(TransportTest, ErrorAnswersReachTheCompletionWithRetryAfter) {
  const std::string body = R"({"error":{"type":"rate_limit_error","message":"slow down"}})";
  // A non-2xx answer is not a transport failure. Its status, whole body and the Retry-After
  // seconds reach the completion, even when a stream was requested.
  server.on("/limited", {.status = 429, .headers = {{"Retry-After", "7"}}, .pieces = {{0ms, body}}});
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "plain");
    Outcome outcome;
    start(post_to(server, "/limited", stream), outcome);
    TransportResult result = outcome.wait_done();
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.status, 429);
    EXPECT_EQ(result.body, body);
    EXPECT_EQ(result.retry_after, 7s);
    EXPECT_TRUE(outcome.events.empty());  // an error body is never parsed as events
  }
}

TEST_F(TransportTest, ALongErrorBodyIsKeptOnlyUpToItsCap) {
  // The 4096-byte error body is never finished, because hold_open keeps it open. The call must
  // still complete once the 1000-byte cap is reached.
  server.on("/broken", {.status = 503, .pieces = {{0ms, std::string(4096, 'e')}}, .hold_open = true});
  TransportRequest request = post_to(server, "/broken", true);
  request.max_error_body_bytes = 1000;
  Outcome outcome;
  start(request, outcome);
  TransportResult result = outcome.wait_done();
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.status, 503);
  EXPECT_EQ(result.body.size(), 1000u);
  // Without a Retry-After header, retry_after stays empty.
  EXPECT_EQ(result.retry_after, std::nullopt);
}

TEST_F(TransportTest, RedirectsAreNeverFollowed) {
  // A credential must not travel to another host: the redirect comes back as the answer.
  ScriptedHttpServer elsewhere;
  elsewhere.on("/chat", {.pieces = {{0ms, "stolen"}}});
  // The 307 points at the second server. Both plain and streamed calls must return the 307 itself.
  server.on("/chat", {.status = 307, .headers = {{"Location", elsewhere.base_url() + "/chat"}}, .pieces = {}});
  for (bool stream : {false, true}) {
    Outcome outcome;
    start(post_to(server, "/chat", stream), outcome);
    EXPECT_EQ(outcome.wait_done().status, 307);
  }
  // The redirect target never received a request.
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Remembers any old value first. A null value unsets the variable instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Puts back the old value, or unsets the variable if there was none.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Kept as a pointer, so the name must outlive this object. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(TransportTest, OnlyCloudCallsGoThroughTheEnvironmentsProxy) {
  ScriptedHttpServer proxy;
  ScopedEnv http_proxy("http_proxy", proxy.base_url().c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  server.on("/chat", {.pieces = {{0ms, "direct"}}});

  Outcome local;
  start(post_to(server, "/chat", false), local);  // loopback: straight to the server
  EXPECT_EQ(local.wait_done().body, "direct");
  EXPECT_TRUE(proxy.requests().empty());

  TransportRequest cloud = post_to(server, "/chat", false);
  // Marks the call as a cloud call, so the transport must route it through http_proxy.
  cloud.loopback = false;
  Outcome via_proxy;
  start(cloud, via_proxy);
  via_proxy.wait_done();
  auto proxied = proxy.requests();
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_EQ(proxied[0].target, server.base_url() + "/chat");  // a proxy request names the whole URL
  // The scripted proxy has no routes, so it answers 404 and forwards nothing. The server therefore
  // still counts only the direct request.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TransportTest, TheEventCallbackCanEndTheStream) {
  // Both events arrive in one piece. The callback returns false after the first, so the second
  // must not be delivered.
  server.on("/chat", {.pieces = {{0ms, sse("error event") + sse("never read")}}, .hold_open = true});
  Outcome outcome;
  start(post_to(server, "/chat", true), outcome, /*keep_going=*/false);
  TransportResult result = outcome.wait_done();
  EXPECT_FALSE(result.failure);
  // Ending the stream from the callback is reported as stopped, not as a failure, and the
  // connection is closed.
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(outcome.events.size(), 1u);
  EXPECT_TRUE(server.wait_for_client_close(1));
}

TEST_F(TransportTest, ManyConcurrentStreamsRunOnTheOneAiThread) {
  std::vector<Piece> pieces;
  // Five events 100 ms apart for each of 24 calls, so the calls overlap.
  for (int i = 0; i < 5; ++i) pieces.push_back({100ms, sse("token " + std::to_string(i))});
  server.on("/chat", {.pieces = pieces});
  constexpr int kCalls = 24;
  // Sized at construction, because Outcome holds a mutex and cannot be moved. The callbacks keep
  // pointers to each element, so the vector must never reallocate.
  std::vector<Outcome> outcomes(kCalls);
  for (auto& outcome : outcomes) start(post_to(server, "/chat", true), outcome);

  std::set<std::thread::id> threads;
  for (auto& outcome : outcomes) {
    TransportResult result = outcome.wait_done();
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(outcome.events.size(), 5u);
    threads.insert(outcome.threads.begin(), outcome.threads.end());
  }
  // Exactly one thread ran every callback of every call, and it is not the test thread.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  // Each stream ran at the same time as the others, so each had a connection of its own.
  EXPECT_EQ(server.connections(), kCalls);
}

TEST_F(TransportTest, ConnectionsToOneServerAreReused) {
  server.on("/reply", {.pieces = {{0ms, "ok"}}});
  server.on("/chat", {.pieces = {{0ms, sse("one")}, {10ms, sse("[DONE]")}}});
  // Each call is awaited before the next starts, so one kept-alive connection can serve all three.
  for (const char* path : {"/reply", "/chat", "/reply"}) {
    Outcome outcome;
    start(post_to(server, path, std::string(path) == "/chat"), outcome);
    EXPECT_FALSE(outcome.wait_done().failure);
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server.connections(), 1);
  for (const auto& request : requests) EXPECT_EQ(request.connection, 1);
}

TEST_F(TransportTest, TimersRunOnTheAiThreadInOrderAndCanBeCancelled) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  auto record = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mutex);
      order.push_back(n);
      threads.insert(std::this_thread::get_id());
      changed.notify_all();
    };
  };
  // Timers are scheduled out of delay order. One is cancelled before it fires, and one throws at 0
  // ms. Neither may disturb the others, so the order must come out 1, 2, 3.
  transport.schedule(300ms, record(3));
  TimerId dropped = transport.schedule(100ms, record(99));
  transport.schedule(0ms, [] { throw std::runtime_error("a faulty timer"); });
  transport.schedule(50ms, record(1));
  transport.schedule(200ms, record(2));
  transport.cancel_timer(dropped);

  std::unique_lock lock(mutex);
  // Waits for three entries only, because the cancelled timer must never add a fourth.
  ASSERT_TRUE(changed.wait_for(lock, kGenerous, [&] { return order.size() >= 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(TransportTest, CallbacksMayStartTheNextCallAndThrowWithoutHarm) {
  server.on("/reply", {.pieces = {{0ms, "ok"}}});
  server.on("/chat", {.pieces = {{0ms, sse("one")}}});
  Outcome second;
  // Starts a fallback call from inside a completion on the transport's thread, then throws. The
  // fallback must still run and complete.
  auto first_done = [&](TransportResult) {
    // An empty event callback is enough for a plain call.
    transport.start_call(post_to(server, "/reply", false), {}, second.on_done());  // a fallback, from the AI thread
    throw std::runtime_error("a faulty completion");
  };
  ASSERT_TRUE(transport.start_call(post_to(server, "/reply", false), {}, first_done));
  EXPECT_EQ(second.wait_done().body, "ok");

  Outcome throwing;
  // A throwing event handler ends the stream as if it had returned false, so the result is
  // stopped.
  auto events = [](const SseEvent&) -> bool { throw std::runtime_error("a faulty event handler"); };
  ASSERT_TRUE(transport.start_call(post_to(server, "/chat", true), events, throwing.on_done()));
  TransportResult result = throwing.wait_done();
  EXPECT_TRUE(result.stopped);
}

TEST_F(TransportTest, StopCancelsPendingCallsAndRefusesNewOnes) {
  // One active slot, so the second call below waits in the queue.
  Transport local({.max_active_calls = 1});
  local.start();
  server.on("/hold", {.pieces = {{0ms, sse("first")}}, .hold_open = true});
  Outcome running, waiting;
  local.start_call(post_to(server, "/hold", true), running.on_event(), running.on_done());
  ASSERT_TRUE(running.wait_events(1));
  local.start_call(post_to(server, "/hold", true), waiting.on_event(), waiting.on_done());

  // stop returns only after both the running and the queued call have completed as cancelled. That
  // is why the counts are checked without waiting.
  local.stop();
  EXPECT_EQ(running.completions(), 1u);
  EXPECT_EQ(waiting.completions(), 1u);
  EXPECT_EQ(running.wait_done().failure, FailureKind::cancelled);
  EXPECT_EQ(waiting.wait_done().failure, FailureKind::cancelled);
  // The server saw the running call's connection closed.
  EXPECT_TRUE(server.wait_for_client_close(1));

  Outcome late;
  // After stop, every new call is refused.
  EXPECT_FALSE(local.start_call(post_to(server, "/hold", true), late.on_event(), late.on_done()));
}

}  // namespace
}  // namespace tully::ai

// Asynchronous routes over the real server and raw sockets: answers completed later from other threads, streamed
// server-sent events, peers that leave, responders that are dropped, and the checks that run before any handler.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "http/openapi.hpp"
#include "http/server.hpp"
#include "support/test_stack.hpp"
#include "util/log.hpp"
#include "util/refusal.hpp"

namespace tully::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "tully_async-test-key";
// kPatience only caps waits, so a broken server fails the test instead of hanging it.
constexpr auto kPatience = 60s;  // a generous bound for waits, never a timing assertion

// Responders parked by the handlers, for the test to complete from its own threads.
struct Parking {
  // Stores the responder under the lock and wakes every waiter so that wait_for can recheck the
  // count.
  void park(std::string id, http::Responder responder) {
    std::lock_guard lock(mutex);
    parked.emplace_back(std::move(id), std::move(responder));
    changed.notify_all();
  }
  // Returns false once kPatience passes with fewer than count responders parked. Callers assert on
  // the result, so a stuck server fails instead of hanging. The count is what was parked since the
  // last take().
  bool wait_for(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return parked.size() >= count; });
  }
  // Moves the whole list out and leaves it empty, so the next wait_for counts from zero.
  std::vector<std::pair<std::string, http::Responder>> take() {
    std::lock_guard lock(mutex);
    return std::exchange(parked, {});
  }
  // at(0) throws if nothing is parked. Any other responders taken in the same call are destroyed
  // together with the returned vector.
  http::Responder take_one() { return take().at(0).second; }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, http::Responder>> parked;
};

// A server with a few asynchronous routes beside an ordinary and a blocking one; auth on, one network thread and
// one worker, so any thread an answer held would show.
struct AsyncServer {
  // The auth callbacks turn auth on and accept only kKey. start() runs in the constructor, so
  // server.port() is valid as soon as the object exists.
  explicit AsyncServer(http::ServerOptions options = {"127.0.0.1", 0, 1, 1}, bool log_requests = false)
      : app(routes(), {default_cors_origins(), log_requests},
            {[] { return true; }, [](std::string_view key) { return key == kKey; }}),
        server(app, options) {
    server.start();
  }
  // The destructor body runs while the server is still alive. Emptying the parking here destroys
  // any leftover responders before the server goes down.
  ~AsyncServer() { parking.take(); }  // responders never outlive the server

  // Every asynchronous handler except /api/throw counts itself in handled. The refusal test relies
  // on this to prove its checks stopped a request before any handler ran.
  http::Router routes() {
    http::Router router;
    router.add({.method = "GET", .pattern = "/api/park", .tag = "test",
                .async_handler = [this](const http::Request& request, http::Responder responder) {
                  ++handled;
                  // The query id tags each responder, so the test can tell which parked answer
                  // belongs to which request; it is empty when there is no id.
                  parking.park(request.query.get("id").value_or(""), std::move(responder));
                }});
    router.add({.method = "POST", .pattern = "/api/echo", .tag = "test",
                .async_handler = [this](const http::Request& request, http::Responder responder) {
                  ++handled;
                  responder.complete(http::json_response(request.json));  // answered before the handler returns
                }});
    router.add({.method = "GET", .pattern = "/api/drop", .tag = "test",
                .async_handler = [this](const http::Request&, http::Responder) { ++handled; }});
    router.add({.method = "GET", .pattern = "/api/throw", .tag = "test",
                .async_handler = [](const http::Request& request, http::Responder responder) {
                  auto kind = request.query.get("kind").value_or("");
                  // The test below expects this to surface as 422 invalid_field, and the Refusal
                  // on the next line as 409 conflict.
                  if (kind == "api_error") http::fail_invalid("The name is missing.");
                  if (kind == "refusal") throw Refusal(RefusalKind::conflict, refusal_codes::conflict, "Already there.");
                  if (kind == "after_answer") {
                    responder.complete(http::json_response({{"answered", true}}));
                    throw std::runtime_error("failed after answering");
                  }
                  throw std::runtime_error("something internal");
                }});
    router.add({.method = "GET", .pattern = "/api/ping", .tag = "test",
                .handler = [](const http::Request&) { return http::json_response({{"ok", true}}); }});
    router.add({.method = "GET", .pattern = "/api/outbound", .tag = "test", .blocking = true,
                .handler = [](const http::Request&) { return http::json_response({{"worker", true}}); }});
    return router;
  }

  // Builds a complete request head carrying the server's Host header and the valid key. extra must
  // be whole header lines, each ending in \r\n. Any body is appended by the caller after the blank
  // line.
  std::string request(const std::string& method, const std::string& target, const std::string& extra = "") const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host_header(server.port()) +
           "\r\nAuthorization: Bearer " + kKey + "\r\n" + extra + "\r\n";
  }
  std::string get(const std::string& target) const { return request("GET", target); }

  std::atomic<int> handled{0};
  http::App app;
  http::Server server;
  Parking parking;  // after the server: destroyed first
};

// Returns nullopt when the send fails, so the caller's ASSERT_TRUE catches a closed connection as
// well as a missing answer.
std::optional<HttpResult> ask(Connection& connection, const std::string& raw) {
  if (!connection.send_all(raw)) return std::nullopt;
  return connection.read_response();
}

// One network thread and one worker serve 32 parked requests on separate connections. If waiting
// held a thread, the ping and the blocking outbound route below could not be answered.
TEST(ServerAsync, ManyPendingAnswersHoldNoThreadAndEachGetsItsOwn) {
  AsyncServer s;
  constexpr int kPending = 32;
  std::vector<std::unique_ptr<Connection>> waiting;
  for (int i = 0; i < kPending; ++i) {
    waiting.push_back(std::make_unique<Connection>(s.server.port()));
    ASSERT_TRUE(waiting.back()->send_all(s.get("/api/park?id=" + std::to_string(i))));
  }
  ASSERT_TRUE(s.parking.wait_for(kPending));

  // The one network thread and the one worker are free while 32 answers are pending.
  Connection other(s.server.port());
  auto ping = ask(other, s.get("/api/ping"));
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  auto outbound = ask(other, s.get("/api/outbound"));
  ASSERT_TRUE(outbound);
  EXPECT_EQ(outbound->json().at("worker"), true);

  // The parked list is moved into the thread and answered there, showing that complete() works
  // from a thread that is not the server's. Each answer carries its id, so the checks below
  // confirm that connection i received id i.
  std::thread completer([parked = s.parking.take()]() mutable {
    for (auto& [id, responder] : parked) EXPECT_TRUE(responder.complete(http::json_response({{"id", id}})));
  });
  completer.join();
  for (int i = 0; i < kPending; ++i) {
    auto answer = waiting[i]->read_response();
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->json().at("id"), std::to_string(i));
    // The connection is kept alive after the deferred answer.
    auto next = ask(*waiting[i], s.get("/api/ping"));
    ASSERT_TRUE(next) << i;
    EXPECT_EQ(next->status, 200);
  }
}

// The ping is sent together with the parked request, so the server must hold the pipelined request
// until the stream ends. The Origin header checks that CORS headers also appear on a streamed
// head.
TEST(ServerAsync, StreamsServerSentEventsChunkByChunkThenServesThePipelinedRequest) {
  AsyncServer s;
  Connection connection(s.server.port());
  // The next request is sent at once, behind the one that streams: it is answered only after the stream.
  ASSERT_TRUE(connection.send_all(s.request("GET", "/api/park?id=stream", "Origin: tullyforge://localhost\r\n") +
                                  s.get("/api/ping")));
  ASSERT_TRUE(s.parking.wait_for(1));
  auto responder = s.parking.take_one();

  std::promise<void> cancelled;
  // The callback is registered before streaming starts, so any cancellation would be caught. The
  // test ends by checking that it never fired.
  responder.on_cancel([&] { cancelled.set_value(); });
  ASSERT_TRUE(responder.start_stream(200, http::sse_headers()));
  auto head = connection.read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-type"), "text/event-stream");
  EXPECT_EQ(head->header("cache-control"), "no-cache");
  EXPECT_EQ(head->header("transfer-encoding"), "chunked");
  // A chunked body carries no length, so the head must not have one either.
  EXPECT_EQ(head->header("content-length"), "");
  EXPECT_EQ(head->header("access-control-allow-origin"), "tullyforge://localhost");

  for (int i = 0; i < 3; ++i) {
    std::string event = http::sse_event(http::Json{{"delta", "part " + std::to_string(i)}}.dump());
    ASSERT_TRUE(responder.write(event));
    // read_chunk returns one decoded chunk payload, so the check confirms that one write() becomes
    // exactly one chunk.
    auto chunk = connection.read_chunk();  // each arrives before the next is written
    ASSERT_TRUE(chunk) << i;
    EXPECT_EQ(*chunk, event);
  }
  EXPECT_TRUE(responder.write(""));  // skipped: an empty chunk would end the body
  responder.finish();
  auto last = connection.read_chunk();
  ASSERT_TRUE(last);
  // finish() sends the zero-length last chunk, which is read back as an empty payload.
  EXPECT_EQ(*last, "") << "the stream ends with the last chunk";

  auto pipelined = connection.read_response();
  ASSERT_TRUE(pipelined);
  EXPECT_EQ(pipelined->status, 200);
  EXPECT_EQ(pipelined->json().at("ok"), true);
  auto again = ask(connection, s.get("/api/ping"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);

  // Everything after the end is ignored; a stream that ended normally is never cancelled.
  EXPECT_FALSE(responder.write("late"));
  EXPECT_FALSE(responder.complete(http::json_response({{"late", true}})));
  EXPECT_FALSE(responder.cancelled());
  // A zero wait only polls the future, so this checks without blocking that the callback never
  // ran.
  EXPECT_EQ(cancelled.get_future().wait_for(0s), std::future_status::timeout);
}

// The peer closes either while the answer is still pending or after the stream has started. fired
// ensures set_value runs only once, since a second call would throw. The final check then confirms
// the callback ran exactly once.
TEST(ServerAsync, APeerThatLeavesCancelsTheAnswerOnce) {
  AsyncServer s;
  struct Case {
    std::string name;
    bool streaming;
  };
  for (const Case& c : {Case{"while pending", false}, Case{"mid-stream", true}}) {
    SCOPED_TRACE(c.name);
    auto connection = std::make_unique<Connection>(s.server.port());
    ASSERT_TRUE(connection->send_all(s.get("/api/park?id=leaving")));
    ASSERT_TRUE(s.parking.wait_for(1));
    auto responder = s.parking.take_one();
    std::atomic<int> fired{0};
    std::promise<void> cancelled;
    responder.on_cancel([&] {
      if (++fired == 1) cancelled.set_value();
    });
    if (c.streaming) {
      ASSERT_TRUE(responder.start_stream(200, http::sse_headers()));
      ASSERT_TRUE(responder.write(http::sse_event("first")));
      ASSERT_TRUE(connection->read_head());
      // The head and the first chunk are read before closing, so the stream really was on the wire
      // when the peer left.
      ASSERT_TRUE(connection->read_chunk());
    }
    connection.reset();  // the peer closes

    ASSERT_EQ(cancelled.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(responder.cancelled());
    // The producer carries on harmlessly until it notices.
    EXPECT_FALSE(responder.write(http::sse_event("second")));
    responder.finish();
    EXPECT_FALSE(responder.complete(http::json_response({{"too", "late"}})));
    int late = 0;
    responder.on_cancel([&] { ++late; });  // registered after the fact: runs at once
    EXPECT_EQ(late, 1);
    EXPECT_EQ(fired, 1);
  }
  // After both departures the server still answers a new connection.
  Connection after(s.server.port());
  auto ping = ask(after, s.get("/api/ping"));
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
}

// A responder destroyed without an answer makes the server answer 500 internal_error. This holds
// whether it is dropped inside the handler or later on another thread. The same connection serves
// all three requests.
TEST(ServerAsync, ADroppedResponderAnswers500AndADroppedStreamIsCutShort) {
  AsyncServer s;
  Connection connection(s.server.port());
  // Dropped by the handler itself…
  auto dropped = ask(connection, s.get("/api/drop"));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status, 500);
  EXPECT_EQ(dropped->json().at("error"), "internal_error");

  // …or later, on another thread; the connection stays usable.
  ASSERT_TRUE(connection.send_all(s.get("/api/park?id=forgotten")));
  ASSERT_TRUE(s.parking.wait_for(1));
  // The parked list is moved into a thread and cleared there, so the responder's destructor runs
  // on a foreign thread.
  std::thread([parked = s.parking.take()]() mutable { parked.clear(); }).join();
  auto forgotten = connection.read_response();
  ASSERT_TRUE(forgotten);
  EXPECT_EQ(forgotten->status, 500);
  EXPECT_EQ(forgotten->json().at("error"), "internal_error");

  // A stream dropped before its end: the peer sees it cut short, never a clean end.
  ASSERT_TRUE(connection.send_all(s.get("/api/park?id=half")));
  ASSERT_TRUE(s.parking.wait_for(1));
  {
    // After the move, only responder is tied to the request.
    auto moved_from = s.parking.take_one();
    auto responder = std::move(moved_from);
    EXPECT_FALSE(moved_from.complete(http::json_response({{"from", "a moved-from copy"}})));  // does nothing
    ASSERT_TRUE(responder.start_stream(200, http::sse_headers()));
    ASSERT_TRUE(responder.write(http::sse_event("half")));
  }
  ASSERT_TRUE(connection.read_head());
  auto chunk = connection.read_chunk();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, http::sse_event("half"));
  // The connection closes before the terminating zero-length chunk, so the client cannot mistake
  // the partial body for a complete one.
  EXPECT_FALSE(connection.read_chunk()) << "closed without the last chunk";
}

// Each case uses a fresh connection, because some refusals may close it. handled staying 0 proves
// that no asynchronous handler was reached. The malformed JSON body is exactly the 3 bytes its
// Content-Length announces.
TEST(ServerAsync, TheChecksRefuseBeforeTheHandlerRuns) {
  AsyncServer s;
  const std::string port = std::to_string(s.server.port());
  struct Case {
    std::string name, raw;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"no key", "GET /api/park HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", 401, "unauthorized"},
      {"wrong key", "GET /api/park HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nAuthorization: Bearer tully_nope\r\n\r\n",
       401, "unauthorized"},
      {"foreign origin", s.request("GET", "/api/park", "Origin: https://evil.example\r\n"), 403, "origin_not_allowed"},
      {"foreign host",
       "GET /api/park HTTP/1.1\r\nHost: evil.example:" + port + "\r\nAuthorization: Bearer " + kKey + "\r\n\r\n", 403,
       "host_not_allowed"},
      {"bad escape in query", s.get("/api/park?id=%zz"), 400, "bad_request"},
      {"malformed JSON", s.request("POST", "/api/echo", "Content-Type: application/json\r\nContent-Length: 3\r\n") + "{x}",
       400, "malformed_json"},
      {"not JSON", s.request("POST", "/api/echo", "Content-Type: text/plain\r\nContent-Length: 2\r\n") + "hi", 415,
       "unsupported_media_type"},
      {"wrong method", s.request("DELETE", "/api/park"), 405, "method_not_allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(s.server.port());
    auto result = ask(connection, c.raw);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->json().at("error"), c.error);
  }
  EXPECT_EQ(s.handled, 0);

  // A well-formed request then reaches the echo handler, and handled rises to exactly 1.
  Connection connection(s.server.port());
  std::string body = R"({"name":"Ada"})";
  auto echoed = ask(connection, s.request("POST", "/api/echo", "Content-Type: application/json\r\nContent-Length: " +
                                                                   std::to_string(body.size()) + "\r\n") +
                                    body);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->status, 200);
  EXPECT_EQ(echoed->json().at("name"), "Ada");
  EXPECT_EQ(s.handled, 1);
}

// All cases share one connection, so each error answer must leave it usable for the next. For
// after_answer, the 200 completed before the throw stands and the exception does not replace it.
TEST(ServerAsync, AHandlerThatThrowsGetsTheMappedError) {
  AsyncServer s;
  struct Case {
    std::string kind;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"api_error", 422, "invalid_field"},
      {"refusal", 409, "conflict"},
      {"internal", 500, "internal_error"},
      {"after_answer", 200, ""},  // the answer given first stands
  };
  Connection connection(s.server.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto result = ask(connection, s.get("/api/throw?kind=" + c.kind));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    if (c.error.empty()) {
      EXPECT_EQ(result->json().at("answered"), true);
    } else {
      EXPECT_EQ(result->json().at("error"), c.error);
      EXPECT_FALSE(result->json().at("message").get<std::string>().empty());
    }
  }
}

// The stream queue is limited to 64 KiB, and the client never reads. Writes of 16 KiB each go on
// until write() returns false, with a 1 GiB cap so the loop ends even if it never does. Once
// write() fails, the responder must report cancellation, run its callback, and refuse any further
// write.
TEST(ServerAsync, AReaderThatStopsReadingIsDroppedAndTheProducerTold) {
  http::ServerOptions options{"127.0.0.1", 0, 1, 1};
  options.stream_queue_limit = 64 * 1024;
  AsyncServer s(options);
  Connection silent(s.server.port());  // sends its request, then never reads
  ASSERT_TRUE(silent.send_all(s.get("/api/park?id=silent")));
  ASSERT_TRUE(s.parking.wait_for(1));
  auto responder = s.parking.take_one();
  std::promise<void> cancelled;
  responder.on_cancel([&] { cancelled.set_value(); });
  ASSERT_TRUE(responder.start_stream(200, http::sse_headers()));

  const std::string chunk(16 * 1024, 'x');
  size_t written = 0;
  while (written < (1u << 30) && responder.write(chunk)) written += chunk.size();
  EXPECT_LT(written, 1u << 30) << "the producer is told before it has written a gigabyte";
  EXPECT_TRUE(responder.cancelled());
  EXPECT_EQ(cancelled.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(responder.write(chunk));

  // The stalled connection does not stop the server from answering others.
  Connection other(s.server.port());
  auto ping = ask(other, s.get("/api/ping"));
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
}

// stderr is captured before the server exists and read only after the block has destroyed it and
// the log is flushed. Both requests must appear: the finished stream as 200, and the one whose
// peer left as 499 marked cancelled. The query value "logged" must never appear in the log.
TEST(ServerAsync, LogsOneLineWhenTheAnswerEnds) {
  ::testing::internal::CaptureStderr();
  {
    AsyncServer s({"127.0.0.1", 0, 1, 1}, true);
    Connection streamed(s.server.port());
    ASSERT_TRUE(streamed.send_all(s.get("/api/park?id=logged")));
    ASSERT_TRUE(s.parking.wait_for(1));
    auto responder = s.parking.take_one();
    responder.start_stream(200, http::sse_headers());
    responder.write(http::sse_event("one"));
    responder.finish();
    ASSERT_TRUE(streamed.read_response());

    auto leaving = std::make_unique<Connection>(s.server.port());
    ASSERT_TRUE(leaving->send_all(s.get("/api/park?id=gone")));
    ASSERT_TRUE(s.parking.wait_for(1));
    auto abandoned = s.parking.take_one();
    std::promise<void> cancelled;
    abandoned.on_cancel([&] { cancelled.set_value(); });
    leaving.reset();
    ASSERT_EQ(cancelled.get_future().wait_for(kPatience), std::future_status::ready);
  }
  log_flush();
  std::string log = ::testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    // The search resumes one character past each hit, so every occurrence is counted, even
    // overlapping ones.
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("GET /api/park "), 2u) << log;
  EXPECT_EQ(count("GET /api/park 200 "), 1u) << log;
  EXPECT_EQ(count("GET /api/park 499 "), 1u) << log;
  EXPECT_NE(log.find("ms cancelled"), std::string::npos) << log;
  EXPECT_EQ(log.find("logged"), std::string::npos) << "never the query";
}

// Both a whole answer and a streamed answer to HEAD send only the head. The next ping on the same
// connection parses cleanly only if no body bytes followed.
TEST(ServerAsync, HeadGetsTheHeadOnlyWholeOrStreamed) {
  AsyncServer s;
  Connection connection(s.server.port());
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole");
    ASSERT_TRUE(connection.send_all(s.request("HEAD", "/api/park")));
    ASSERT_TRUE(s.parking.wait_for(1));
    auto responder = s.parking.take_one();
    if (streamed) {
      responder.start_stream(200, http::sse_headers());
      responder.write(http::sse_event("not sent"));
      responder.finish();
    } else {
      responder.complete(http::json_response({{"a", 1}}));
    }
    auto head = connection.read_head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // The JSON {"a":1} is 7 bytes, so the head reports the length the body would have had.
    if (!streamed) EXPECT_EQ(head->header("content-length"), "7");
    // Nothing follows the head: the next answer on the connection is read cleanly.
    auto next = ask(connection, s.get("/api/ping"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->json().at("ok"), true);
  }
}

// HTTP/1.0 has no chunked encoding, so the events go out as raw bytes and the server ends the body
// by closing the connection.
TEST(ServerAsync, AnHttp10PeerGetsTheStreamAsPlainBytesThenTheClose) {
  AsyncServer s;
  Connection connection(s.server.port());
  ASSERT_TRUE(connection.send_all("GET /api/park HTTP/1.0\r\nHost: " + host_header(s.server.port()) +
                                  "\r\nAuthorization: Bearer " + kKey + "\r\n\r\n"));
  ASSERT_TRUE(s.parking.wait_for(1));
  auto responder = s.parking.take_one();
  responder.start_stream(200, http::sse_headers());
  responder.write(http::sse_event("one"));
  responder.write(http::sse_event("two"));
  responder.finish();
  auto head = connection.read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("transfer-encoding"), "") << "HTTP/1.0 has no chunked encoding";
  // fill() keeps reading until it returns false, which here means the server closed the
  // connection. The buffer then holds everything after the head.
  while (connection.fill()) {
  }
  EXPECT_EQ(connection.buffer(), http::sse_event("one") + http::sse_event("two")) << "the end is the close";
}

// add() throws invalid_argument for an asynchronous route marked blocking or given a larger body
// limit (8u << 20 is 8 MiB). A plain asynchronous route is accepted, and its summary appears in
// the OpenAPI document under the path and the lowercase method.
TEST(ServerAsync, AnAsynchronousRouteIsDocumentedAndNeitherBlockingNorLargeBodied) {
  auto async = [](const http::Request&, http::Responder) {};
  http::Router router;
  EXPECT_THROW(router.add({.method = "GET", .pattern = "/api/a", .tag = "t", .blocking = true, .async_handler = async}),
               std::invalid_argument);
  EXPECT_THROW(router.add({.method = "POST", .pattern = "/api/b", .tag = "t", .max_body = 8u << 20,
                           .async_handler = async}),
               std::invalid_argument);
  EXPECT_NO_THROW(router.add({.method = "GET", .pattern = "/api/c", .tag = "t", .summary = "Answers later",
                               .async_handler = async}));
  auto document = http::openapi_document(router, "test", "1");
  EXPECT_EQ(document.at("paths").at("/api/c").at("get").at("summary"), "Answers later");
}

}  // namespace
}  // namespace tully::testing

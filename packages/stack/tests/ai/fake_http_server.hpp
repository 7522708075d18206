// A tiny blocking HTTP/1.1 server on a free loopback port, speaking just enough of the protocol
// for provider checks: it records each request and answers by path with a canned reply, or
// never answers at all (to exercise time-outs). One thread per connection; closes after a reply.
// Header-only so that every test binary which globs *_test.cpp can use it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tully::testing {

class FakeHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool never_answer = false;
  };
  struct Request {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
  };

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Answers requests whose path (without query) equals `path`; other paths get 404.
  void on(const std::string& path, Reply reply);
  std::string base_url() const;  // http://127.0.0.1:<port>
  std::vector<Request> requests() const;

 private:
  void accept_loop();
  void serve(int client);
  void forget(int client) { clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end()); }

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> clients_;
  std::thread acceptor_;
};

namespace fake_http_detail {

inline const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

inline void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

inline FakeHttpServer::Request parse_head(const std::string& head) {
  FakeHttpServer::Request request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.target;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[name] = value;
  }
  return request;
}

}  // namespace fake_http_detail

inline FakeHttpServer::FakeHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the OS picks a free port
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

inline FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int client : clients_) ::shutdown(client, SHUT_RDWR);
  }
  stopping_cv_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
}

inline void FakeHttpServer::on(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

inline std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

inline std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

inline void FakeHttpServer::accept_loop() {
  while (true) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;  // the listener was shut down
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(client);
      return;
    }
    clients_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

inline void FakeHttpServer::serve(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request = fake_http_detail::parse_head(head);
  Reply reply{404, R"({"error":"not found"})", false};
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    std::string path = request.target.substr(0, request.target.find('?'));
    if (auto route = routes_.find(path); route != routes_.end()) reply = route->second;
    if (reply.never_answer) {
      stopping_cv_.wait(lock, [this] { return stopping_; });
      forget(client);
      ::close(client);
      return;
    }
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + fake_http_detail::reason(reply.status) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + reply.body;
  fake_http_detail::send_all(client, response);
  ::shutdown(client, SHUT_WR);
  while (::recv(client, buffer, sizeof buffer, 0) > 0) {
  }
  {
    std::lock_guard lock(mutex_);
    forget(client);
  }
  ::close(client);
}

// Reads tests/fixtures/ai/<name>.
inline std::string ai_fixture(const std::string& name) {
  // An absolute folder from the build: __FILE__ is relative when ccache rewrites paths for cache sharing.
  auto path = std::filesystem::path(TULLY_STACK_TEST_FIXTURES) / "ai" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tully::testing

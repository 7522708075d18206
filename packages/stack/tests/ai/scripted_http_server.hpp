// A loopback HTTP/1.1 server for transport tests: keeps connections alive, answers each path with a scripted reply
// sent as chunks with pauses between them (a provider's token stream), can hold an answer open until the client
// goes away, and records the requests, the connections and every connection the client closed. One thread per
// connection. Header-only so that every test binary which globs *_test.cpp can use it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tully::testing {

class ScriptedHttpServer {
 public:
  struct Piece {
    std::chrono::milliseconds pause{0};  // before these bytes go out
    std::string bytes;
  };
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Piece> pieces;  // each one chunk of a chunked answer
    bool hold_open = false;     // after the pieces, keep the answer open until the client closes the connection
    bool cut_connection = false;  // after the pieces, close the connection without ending the answer
  };
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int connection = 0;  // which accepted connection carried it, from 1
  };

  ScriptedHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      ::close(listener_);
      throw std::runtime_error("bind/listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~ScriptedHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int client : open_) ::shutdown(client, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
  }

  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  void on(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Connections on which the client ended the stream while the server was still answering.
  int closed_by_client_mid_answer() const {
    std::lock_guard lock(mutex_);
    return closed_mid_answer_;
  }

  // Waits (generously) until `count` answers were abandoned by the client; false if that never happens.
  bool wait_for_client_close(int count, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_mid_answer_ >= count; });
  }

 private:
  void accept_loop() {
    while (true) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        return;
      }
      open_.push_back(client);
      int number = ++accepted_;
      workers_.emplace_back([this, client, number] { serve(client, number); });
    }
  }

  // Reads up to the end of one request (head and Content-Length body); false at the end of the connection.
  static bool read_request(int client, std::string& buffer, Request& request) {
    char chunk[4096];
    auto fill = [&] {
      ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    };
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    request.target = first.substr(first.find(' ') + 1);
    request.target = request.target.substr(0, request.target.find(' '));
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      at = end + 2;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[name] = value;
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end()) {
      length = std::stoul(found->second);
    }
    while (buffer.size() < length) {
      if (!fill()) return false;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
  }

  static bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Sleeps in small steps, so that a stopping server does not wait out a long pause.
  bool pause(std::chrono::milliseconds length) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, length, [this] { return stopping_; });
  }

  void client_left_mid_answer() {
    {
      std::lock_guard lock(mutex_);
      ++closed_mid_answer_;
    }
    changed_.notify_all();
  }

  void serve(int client, int number) {
    std::string buffer;
    while (true) {
      Request request;
      if (!read_request(client, buffer, request)) break;
      request.connection = number;
      Reply reply{404, {}, {{{}, R"({"error":"not found"})"}}};
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        std::string path = request.target.substr(0, request.target.find('?'));
        if (auto route = routes_.find(path); route != routes_.end()) reply = route->second;
      }
      if (!answer(client, reply)) break;
    }
    std::lock_guard lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), client), open_.end());
    ::close(client);
  }

  // False when the connection ends with this answer.
  bool answer(int client, const Reply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nTransfer-Encoding: chunked\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (!send_all(client, head + "\r\n")) return false;
    for (const auto& piece : reply.pieces) {
      if (piece.pause.count() > 0 && !pause(piece.pause)) return false;
      if (piece.bytes.empty()) continue;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.bytes.size());
      if (!send_all(client, size + piece.bytes + "\r\n")) {
        client_left_mid_answer();
        return false;
      }
    }
    if (reply.cut_connection) return false;
    if (reply.hold_open) {
      // Nothing more comes from a client that only waits; recv returns 0 once it closes its end.
      char byte;
      while (::recv(client, &byte, 1, 0) > 0) {
      }
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
      }
      if (!stopping) client_left_mid_answer();
      return false;
    }
    return send_all(client, "0\r\n\r\n");
  }

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int accepted_ = 0;
  int closed_mid_answer_ = 0;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tully::testing

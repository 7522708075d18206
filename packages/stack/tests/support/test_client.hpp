// A deliberately small HTTP/1.1 and WebSocket client over plain sockets, so tests can also send what no
// well-behaved client would (foreign Host headers, broken JSON, oversized bodies).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tully::testing {

// A parsed response as read_head and read_response build it; the header map keeps one value per
// name, so a repeated header keeps the last one read.
struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Throws nlohmann's parse error when the body is not JSON, such as an empty body.
  nlohmann::json json() const { return nlohmann::json::parse(body); }
  // Takes the lower-case name read_head stored; an absent header gives "" rather than a throw.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// One TCP socket plus a receive buffer of bytes already read but not yet consumed; read_head,
// read_chunk and read_response take their input only from that buffer and grow it through fill(),
// so bytes of a following response stay there for the next read.
class Connection {
 public:
  // ipv4 must be a dotted quad; the connect blocks and throws when nothing listens on the port.
  explicit Connection(uint16_t port, const char* ipv4 = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ipv4, &address.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect failed");
    // A 10 s receive time-out, so recv in fill() and closed_by_peer() returns an error instead of
    // blocking forever, which readers see as a closed connection.
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int one = 1;
    // Disables Nagle so small writes such as WebSocket frames go out at once.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;

  // Sends as much as the peer accepts; returns false once it stopped reading (closed or reset).
  bool send_all(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return here rather than a
      // SIGPIPE that would end the test process.
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads one response (Content-Length framed, or chunked). Nothing when the connection closed first.
  std::optional<HttpResult> read_response() {
    auto result = read_head();
    if (!result) return std::nullopt;
    // Only the exact value "chunked" picks chunked framing; any other value falls through to
    // Content-Length.
    if (result->header("transfer-encoding") == "chunked") {
      while (true) {
        auto chunk = read_chunk();
        if (!chunk) return std::nullopt;
        if (chunk->empty()) return result;
        result->body += *chunk;
      }
    }
    // Without a Content-Length the body is empty; bytes beyond the length stay buffered for the
    // next response, e.g. a length of 5 with 8 bytes buffered takes 5 and leaves 3.
    size_t length = result->headers.count("content-length") ? std::stoul(result->headers["content-length"]) : 0;
    while (buffer_.size() < length)
      if (!fill()) return std::nullopt;
    result->body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return result;
  }

  // The status line and headers of the next response; its body stays unread.
  std::optional<HttpResult> read_head() {
    size_t end;
    // The head ends at the first blank line; the head and its 4-byte terminator leave the buffer,
    // and the body begins right after.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    HttpResult result;
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // Columns 9 to 11 of a line such as "HTTP/1.1 200 OK" hold the code, so this expects the
    // 9-character version prefix.
    result.status = std::stoi(status_line.substr(9, 3));
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(pos, next - pos);
      auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A later header with the same lower-cased name replaces the earlier one.
      result.headers[name] = value;
      pos = next + 2;
    }
    return result;
  }

  // The next chunk of a chunked body: its data, "" for the last chunk (its trailer read too), nothing when the
  // connection closed first.
  std::optional<std::string> read_chunk() {
    size_t line_end;
    while ((line_end = buffer_.find("\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    // The size line is hexadecimal, e.g. "1a" gives 26; stoul stops at a ";" that starts chunk
    // extensions.
    size_t size = std::stoul(buffer_.substr(0, line_end), nullptr, 16);
    if (size == 0) {
      // After the last chunk this consumes through the first CRLF following the size line, which
      // ends the body when no trailer is sent.
      while (buffer_.find("\r\n", line_end + 2) == std::string::npos)
        if (!fill()) return std::nullopt;
      size_t trailer_end = buffer_.find("\r\n", line_end + 2);
      buffer_.erase(0, trailer_end + 2);
      return std::string();
    }
    // Waits for the size line, its CRLF, the data and the data's CRLF; e.g. "5\r\nhello\r\n" needs
    // 1+2+5+2 = 10 bytes.
    while (buffer_.size() < line_end + 2 + size + 2)
      if (!fill()) return std::nullopt;
    std::string data = buffer_.substr(line_end + 2, size);
    buffer_.erase(0, line_end + 2 + size + 2);
    return data;
  }

  // One recv of up to 64 KiB appended to the buffer; false on end of stream, error or the receive
  // time-out.
  bool fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // True when the peer closed the connection (reads return end of stream).
  bool closed_by_peer() {
    // Consumes one byte if data is pending and waits up to the time-out otherwise; only an orderly
    // close returns true, while data or a time-out give false.
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

  // Exposed so WebSocket can parse frames out of the same buffer the handshake was read into.
  std::string& buffer() { return buffer_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// The Host value every Client request and WebSocket handshake sends unless the caller sets its own
// "Host".
inline std::string host_header(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Opens a fresh Connection for every request, so nothing carries over between calls and each
// response is read before the socket closes.
class Client {
 public:
  explicit Client(uint16_t port) : port_(port) {}

  // Added to each request whose own headers lack that exact name.
  std::map<std::string, std::string> default_headers;

  HttpResult request(const std::string& method, const std::string& target, const std::string& body = "",
                     std::map<std::string, std::string> headers = {}) {
    // emplace keeps existing keys, so the call's own headers win over the defaults and over the
    // Host and Content-Type added below.
    for (const auto& [name, value] : default_headers) headers.emplace(name, value);
    headers.emplace("Host", host_header(port_));
    if (!body.empty()) headers.emplace("Content-Type", "application/json");
    std::string raw = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    // POST and PUT always carry a length, "0" when the body is empty, so the server need not wait
    // for a body; other methods get one only with a body.
    if (!body.empty() || method == "POST" || method == "PUT") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n" + body;
    Connection connection(port_);
    // Throws if the request could not be sent or no complete response came back, so callers always
    // get a status.
    if (!connection.send_all(raw)) throw std::runtime_error("send failed");
    auto result = connection.read_response();
    if (!result) throw std::runtime_error("no response to " + method + " " + target);
    return *result;
  }

  HttpResult get(const std::string& target, std::map<std::string, std::string> headers = {}) {
    return request("GET", target, "", std::move(headers));
  }
  HttpResult post(const std::string& target, const nlohmann::json& body = nullptr) {
    // A null body sends an empty POST with Content-Length 0 and no Content-Type.
    return request("POST", target, body.is_null() ? "" : body.dump());
  }
  HttpResult put(const std::string& target, const nlohmann::json& body) { return request("PUT", target, body.dump()); }

  // Replaces any earlier key; every later request of this client carries it.
  void use_key(const std::string& key) { default_headers["Authorization"] = "Bearer " + key; }

 private:
  uint16_t port_;
};

// A minimal WebSocket client: handshake, masked text frames out, unmasked frames in.
class WebSocket {
 public:
  // Sends the upgrade request and reads only up to the end of the response head; a send failure or
  // early close leaves status 0 or whatever status line arrived.
  WebSocket(uint16_t port, const std::string& path, const std::string& origin) : connection_(port) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host_header(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // An empty origin sends no Origin header at all.
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    connection_.send_all(request);
    auto& buffer = connection_.buffer();
    while (buffer.find("\r\n\r\n") == std::string::npos)
      if (!connection_.fill()) break;
    auto end = buffer.find("\r\n\r\n");
    handshake_ = buffer.substr(0, end);
    // Needs more than 12 characters so the three status digits at columns 9 to 11 exist; shorter
    // or missing heads give 0.
    status_ = handshake_.size() > 12 ? std::stoi(handshake_.substr(9, 3)) : 0;
    // A refusal carries a body; an acceptance does not, and the frames follow.
    if (status_ == 101) buffer.erase(0, end + 4);
  }

  int handshake_status() const { return status_; }

  bool send_text(const std::string& text) { return send_frame(0x1, text); }
  bool send_binary(const std::string& data) { return send_frame(0x2, data); }

  // One final frame with the given opcode, masked as a client must.
  bool send_frame(int opcode, const std::string& payload) {
    std::string frame;
    // FIN bit set with the opcode in the low four bits: 0x1 text, 0x2 binary, 0x8 close.
    frame.push_back(static_cast<char>(0x80 | opcode));
    // Three length forms, each ORed with the mask bit 0x80: up to 125 in the second byte, 126 then
    // 16 bits, 127 then 64 bits; a 300-byte payload writes 0xFE, 0x01, 0x2C.
    if (payload.size() < 126) {
      frame.push_back(static_cast<char>(0x80 | payload.size()));
    } else if (payload.size() < 65536) {
      frame.push_back(static_cast<char>(0x80 | 126));
      frame.push_back(static_cast<char>((payload.size() >> 8) & 0xff));
      frame.push_back(static_cast<char>(payload.size() & 0xff));
    } else {
      frame.push_back(static_cast<char>(0x80 | 127));
      for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xff));
    }
    // A fixed masking key; each payload byte is XORed with key byte i mod 4.
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return connection_.send_all(frame);
  }

  // The close frame's code and reason once read_text() met it (0 before).
  int close_code() const { return close_code_; }
  const std::string& close_reason() const { return close_reason_; }
  Connection& connection() { return connection_; }

  // The next text frame, skipping control frames; nothing on close or time-out.
  std::optional<std::string> read_text() {
    auto& buffer = connection_.buffer();
    while (true) {
      // A frame is taken only once its whole header and payload are buffered; otherwise more is
      // read and parsing restarts from the first byte.
      if (buffer.size() >= 2) {
        auto b0 = static_cast<unsigned char>(buffer[0]);
        auto b1 = static_cast<unsigned char>(buffer[1]);
        size_t length = b1 & 0x7f;
        size_t header = 2;
        if (length == 126) {
          if (buffer.size() < 4) goto more;
          length = (static_cast<unsigned char>(buffer[2]) << 8) | static_cast<unsigned char>(buffer[3]);
          header = 4;
        } else if (length == 127) {
          if (buffer.size() < 10) goto more;
          length = 0;
          for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(buffer[i]);
          header = 10;
        }
        if (buffer.size() >= header + length) {
          std::string payload = buffer.substr(header, length);
          buffer.erase(0, header + length);
          int opcode = b0 & 0x0f;
          bool final = (b0 & 0x80) != 0;
          // A long message may come in fragments: a text frame, continuations, the last one marked final.
          if (opcode == 0x1 || (opcode == 0x0 && in_message_)) {
            message_ += payload;
            in_message_ = !final;
            if (final) return std::exchange(message_, {});
            continue;
          }
          // A close frame's first two payload bytes are the big-endian code and the rest the
          // reason; no close frame is sent back.
          if (opcode == 0x8) {
            if (payload.size() >= 2)
              close_code_ = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
            close_reason_ = payload.size() > 2 ? payload.substr(2) : "";
            return std::nullopt;
          }
          // Ping, pong, binary and any other frames are consumed and skipped; a ping gets no pong.
          continue;
        }
      }
    more:
      // End of stream or the 10 s receive time-out ends the wait with nothing.
      if (!connection_.fill()) return std::nullopt;
    }
  }

 private:
  Connection connection_;
  std::string handshake_;
  int status_ = 0;
  int close_code_ = 0;
  std::string close_reason_;
  std::string message_;  // the fragments of the message being read
  // True between a non-final text frame and the final continuation that completes it.
  bool in_message_ = false;
};

}  // namespace tully::testing

// Loopback sockets for the host's tests: a port nobody listens on yet, which a test can then open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tully::testing {

// Binds 127.0.0.1 on a port the OS picks but does not listen, so connects are refused until listen().
class ReservedPort {
 public:
  ReservedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~ReservedPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  void listen() { ::listen(fd_, 8); }
  // Frees the port for another process to bind (there is a small window in which someone else could take it).
  void release() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace tully::testing

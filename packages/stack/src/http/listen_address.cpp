/*
 * Turns the HOST setting into the address to bind. It strips IPv6 brackets, resolves the name with
 * getaddrinfo, and rejects the setting unless every IPv4 or IPv6 result is loopback. Then it
 * returns the first IPv4 text, or else the first address.
 */
#include "http/listen_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tully::http {
namespace {

struct Resolved {
  std::string text;
  bool loopback = false;
  bool ipv4 = false;
};

Resolved describe(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return {text, (ntohl(in.s_addr) >> 24) == 127, true};
  }
  const auto& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  inet_ntop(AF_INET6, &in6, text, sizeof text);
  bool mapped_loopback = IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127;
  return {text, IN6_IS_ADDR_LOOPBACK(&in6) || mapped_loopback, false};
}

}  // namespace

std::string resolve_loopback_host(std::string_view host) {
  std::string name(host);
  // "[::1]" becomes "::1"; a name of two characters or fewer is kept as it is.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  const std::string setting = "HOST '" + std::string(host) + "'";
  if (name.empty()) throw std::runtime_error(setting + " is empty");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); error != 0)
    throw std::runtime_error(setting + " cannot be resolved: " + gai_strerror(error));
  // Frees the result list on every throw below as well as on return.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);

  std::vector<Resolved> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) addresses.push_back(describe(entry->ai_addr));
  if (addresses.empty()) throw std::runtime_error(setting + " resolves to no IP address");
  for (const auto& address : addresses)
    if (!address.loopback)
      throw std::runtime_error(setting + " resolves to " + address.text +
                               ", which is not a loopback address; the stack serves this computer only (use "
                               "127.0.0.1, ::1 or a name such as localhost that resolves to them)");
  for (const auto& address : addresses)
    if (address.ipv4) return address.text;
  return addresses.front().text;
}

}  // namespace tully::http

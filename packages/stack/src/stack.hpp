// The whole service stack assembled from a configuration: storage, services, routes and the server.
#pragma once

#include <memory>

#include "config.hpp"

namespace tully {

class Stack {
 public:
  explicit Stack(Config config);
  ~Stack();
  void start();  // throws std::runtime_error when storage or the listener cannot be set up
  uint16_t port() const;
  void wait();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tully

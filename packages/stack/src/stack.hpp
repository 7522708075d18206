// The whole service stack assembled from a configuration: storage, services, routes and the server.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "config.hpp"

namespace tully {

class Stack {
 public:
  // Opens and migrates the database and runs the start-up repairs; throws when storage cannot be set up.
  explicit Stack(Config config);
  ~Stack();
  void start();  // throws std::runtime_error when the listener cannot be set up
  uint16_t port() const;
  void wait();
  void stop();

  api::Services& services();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tully

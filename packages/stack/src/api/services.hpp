// What route handlers may use: the configuration and the domain services, created once at start-up.
#pragma once

#include <chrono>

#include "config.hpp"

namespace tully::api {

struct Services {
  const Config& config;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace tully::api

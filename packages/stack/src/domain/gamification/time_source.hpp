// Where "now" comes from, for the calendar of clock.hpp and for timed work (schedules): behind an interface so that
// a test clock can drive it instead of sleeping.
#pragma once

#include "domain/gamification/clock.hpp"

namespace tully::domain {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual TimePoint now() const = 0;
};

// The system clock.
inline const TimeSource& system_time() {
  struct SystemTime : TimeSource {
    TimePoint now() const override { return Clock::now(); }
  };
  static const SystemTime instance;
  return instance;
}

}  // namespace tully::domain

// The one failure of the writers: a library (cairo, pango, libxml2, minizip) reported an error. It carries the
// library's words only, never document text, so it can be logged.
#pragma once

#include <stdexcept>

namespace tully::exporter {

struct RenderFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tully::exporter

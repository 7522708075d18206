#include "util/refusal.hpp"

namespace tully {

int http_status_of(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::malformed:
      return 400;
    case RefusalKind::invalid:
      return 422;
    case RefusalKind::not_found:
      return 404;
    case RefusalKind::conflict:
      return 409;
    case RefusalKind::forbidden:
      return 403;
    case RefusalKind::unavailable:
      return 500;  // not 503: the client reads 503 as "could not reach the stack"
    case RefusalKind::upstream_failed:
      return 502;
  }
  return 500;
}

}  // namespace tully

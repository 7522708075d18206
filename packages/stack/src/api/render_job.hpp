// Runs a piece of layout on the render pool from a worker thread (a `.blocking` route) and waits for its result, so
// fonts and pango stay on the threads that warmed them and a slow AI call never holds a render thread.
#pragma once

#include <future>
#include <memory>
#include <type_traits>

#include "api/services.hpp"
#include "util/refusal.hpp"

namespace tully::api {

template <class Fn>
auto on_render_pool(Services& services, Fn fn) -> std::invoke_result_t<Fn> {
  using Result = std::invoke_result_t<Fn>;
  if (!services.render) return fn();  // a stack assembled without a pool (unit tests of single services)
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
  auto result = task->get_future();
  if (!services.render([task] { (*task)(); }))
    throw Refusal(RefusalKind::conflict, refusal_codes::render_queue_full,
                  "Too many documents are being prepared; try again shortly.");
  return result.get();  // rethrows the job's exception (a refusal included) here
}

}  // namespace tully::api

#pragma once
// Objects that nobody reads any more but whose destruction takes long (millions of small
// blocks to free) are destroyed on a worker thread of their own while the caller goes on. The
// worker destroys them one at a time, in the order they were handed over, and is joined at
// process end after the last one.

#include <memory>
#include <utility>

namespace KestUtil {

namespace detail {

struct ReleasedObject {
  virtual ~ReleasedObject() = default;
};

// Queues `object` for the worker (started on first use); destroys it here when no worker can
// be started.
void queue_release(std::unique_ptr<ReleasedObject> object) noexcept;

}  // namespace detail

// Destroys `object` on the release worker; nothing when it is empty.
template <class T>
void release_in_background(std::unique_ptr<T> object) {
  if (!object) return;
  struct Held final : detail::ReleasedObject {
    explicit Held(std::unique_ptr<T> o) : held(std::move(o)) {}
    std::unique_ptr<T> held;
  };
  detail::queue_release(std::make_unique<Held>(std::move(object)));
}

// Returns once every object handed over before the call is destroyed.
void wait_for_background_releases();

}  // namespace KestUtil

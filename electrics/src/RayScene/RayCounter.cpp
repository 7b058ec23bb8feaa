/*
 * Keeps a ray total across threads: a slot joins the live set when its thread first casts and, at
 * thread end, moves its count into the retired sum under the same mutex, so no total misses or
 * doubles it.
 */
#include "electrics/src/RayScene/RayCounter.h"

#include <mutex>
#include <set>

namespace KestElectrics {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<RayCountSlot*> live;
  std::uint64_t retired = 0;  // rays of the threads that have ended
};

// Never destroyed: threads may end after static destruction has begun.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

RayCountSlot::RayCountSlot() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(this);
}

RayCountSlot::~RayCountSlot() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.retired += rays();
  r.live.erase(this);
}

std::uint64_t rays_cast() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  std::uint64_t total = r.retired;
  for (const RayCountSlot* s : r.live) total += s->rays();
  return total;
}

void reset_rays_cast() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.retired = 0;
  // Clearing is a plain store, so an add running beside it could write the old count back.
  for (RayCountSlot* s : r.live) s->clear();
}

}  // namespace KestElectrics

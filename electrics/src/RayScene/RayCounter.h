#pragma once
// A count of the single-ray queries cast through the shared Embree calls, for measuring the
// engines' ray rate. Every thread counts in a slot of its own (a plain relaxed load and store,
// no shared read-modify-write on the query path); `rays_cast` sums the slots.

#include <atomic>
#include <cstdint>

namespace KestElectrics {

class RayCountSlot {
 public:
  // Registers the calling thread's slot; the destructor keeps its count and unregisters it.
  RayCountSlot();
  ~RayCountSlot();
  RayCountSlot(const RayCountSlot&) = delete;
  RayCountSlot& operator=(const RayCountSlot&) = delete;

  void add() { m_rays.store(m_rays.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  std::uint64_t rays() const { return m_rays.load(std::memory_order_relaxed); }
  void clear() { m_rays.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> m_rays{0};
};

inline void count_ray() {
  thread_local RayCountSlot slot;
  slot.add();
}

// Rays cast by every thread since the last reset, including threads that have ended. Exact
// once the threads that cast have finished their queries (an OpenMP region has joined).
std::uint64_t rays_cast();
// Back to 0; only while no query runs.
void reset_rays_cast();

}  // namespace KestElectrics

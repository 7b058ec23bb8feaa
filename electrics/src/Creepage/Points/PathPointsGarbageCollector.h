#pragma once
// Mark-and-sweep reclamation of path points. The engine and the surface-graph records count
// every path reference they drop; once enough have been dropped, every point reachable from
// pending work is marked through its link chain and all other handed-out slots go back to the
// pool's free list. Points never move.

#include <cstdint>
#include <functional>

#include "electrics/src/Creepage/Points/PathPoint.h"

namespace KestElectrics {

class PathPointPool;

class GarbageCollector {
 public:
  virtual ~GarbageCollector() = default;
  // One more path reference has been dropped.
  virtual void count_release() = 0;
  // Collects when enough references were dropped; true when it did.
  virtual bool collect_if_due() = 0;
};

class PathPointsGarbageCollector final : public GarbageCollector {
 public:
  static constexpr std::uint64_t kThreshold = 100000;
  // Visits every path point that pending work still refers to (edge-sample arrivals, queued
  // events and launches, the terminals' reached paths).
  PathPointsGarbageCollector(PathPointPool& pool, PathPointWalk live);

  void count_release() override { ++m_count; }
  bool collect_if_due() override;

  std::uint64_t count() const { return m_count; }
  std::uint64_t threshold() const { return m_threshold; }

 private:
  void trigger();

  PathPointPool* m_pool;
  PathPointWalk m_live;
  std::uint64_t m_count = 0;
  std::uint64_t m_threshold = kThreshold;
};

}  // namespace KestElectrics

/*
 * Finds the pool slots that no live path reaches and releases them in one batch. The walk given at
 * construction supplies the chain starts; marking clears one bit per reached slot, and the sweep
 * gathers the bits still set.
 */
#include "electrics/src/Creepage/Points/PathPointsGarbageCollector.h"

#include <utility>
#include <vector>

#include "electrics/src/Creepage/Points/PathPointPool.h"

namespace KestElectrics {

PathPointsGarbageCollector::PathPointsGarbageCollector(PathPointPool& pool, PathPointWalk live)
    : m_pool(&pool), m_live(std::move(live)) {}

bool PathPointsGarbageCollector::collect_if_due() {
  if (m_count < m_threshold) return false;
  trigger();
  m_count = 0;
  return true;
}

void PathPointsGarbageCollector::trigger() {
  const std::uint64_t n = m_pool->count();
  // A set bit: not reached yet.
  std::vector<std::uint64_t> unmarked((n + 63) / 64, ~std::uint64_t{0});
  const PathPointPool& pool = *m_pool;
  m_live([&](const PathPoint* start) {
    for (const PathPoint* p = start; p != nullptr; p = p->link) {
      const auto slot = pool.slot_of(p);
      if (!slot || *slot >= n) continue;  // outside the pool: go on behind it
      std::uint64_t& word = unmarked[*slot / 64];
      const std::uint64_t bit = std::uint64_t{1} << (*slot % 64);
      if ((word & bit) == 0) break;  // the rest of the chain is marked already
      word &= ~bit;
    }
  });
  std::vector<std::uint32_t> unreachable;
  for (std::uint64_t w = 0; w < unmarked.size(); ++w) {
    std::uint64_t word = unmarked[w];
    while (word != 0) {
      const std::uint64_t slot = w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(word));
      // The final word can have set bits past the last slot: with n = 70 the second word covers
      // slots 64 to 69, and the scan stops at 70.
      if (slot >= n) break;
      unreachable.push_back(static_cast<std::uint32_t>(slot));
      word &= word - 1;
    }
  }
  // A slot that is already free is unmarked as well and gets listed again; the pool drops such
  // repeats.
  m_pool->release(unreachable);
}

}  // namespace KestElectrics

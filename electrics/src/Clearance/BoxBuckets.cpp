/*
 * Finds the boxes near a point or query box by filing their ids in a uniform grid stored as flat
 * arrays. Building drops unusable boxes, picks a bucket size, counts the entries per bucket, turns
 * the counts into offsets and then writes the ids. Queries map coordinates through the same
 * clamping function as the build, so outlying positions still reach a valid bucket. Ids ascend
 * within each bucket and in the shared list, which lets point queries merge the two without
 * sorting. An empty index has no offsets, so queries must return before reading them.
 */
#include "electrics/src/Clearance/BoxBuckets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace KestElectrics {

using Vec3 = KestMath::Vec3d;

namespace {

constexpr int kMaxPerAxis = 256;
// A separate limit on the whole grid, since 256 buckets on all three axes would make 16,777,216,
// sixteen times this value.
constexpr std::size_t kMaxBuckets = 1u << 20;
constexpr long kLargeSpan = 64;  // buckets a box may cover before it goes to the shared list

double axis(const Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

bool usable(const BoxBuckets::Box& b) {
  for (int a = 0; a < 3; ++a) {
    const double lo = axis(b.lo, a), hi = axis(b.hi, a);
    // Written as !(lo <= hi) so that NaN fails too. A flat box with lo == hi passes.
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
  }
  return true;
}

}  // namespace

void BoxBuckets::clear() {
  m_count = 0;
  m_n[0] = m_n[1] = m_n[2] = 0;
  m_start.clear();
  m_ids.clear();
  m_large.clear();
  m_corners.clear();
}

void BoxBuckets::build(const std::vector<Box>& boxes, int perSide) {
  clear();
  std::vector<const Box*> kept;
  kept.reserve(boxes.size());
  for (const Box& b : boxes) {
    if (usable(b)) kept.push_back(&b);
  }
  if (kept.empty()) return;
  m_count = kept.size();
  std::uint32_t last = 0;
  for (const Box* b : kept) last = std::max(last, b->id);
  // Indexed by id, not by position, so memory follows the largest id: boxes 3 and 900 take 901
  // entries.
  m_corners.resize(std::size_t(last) + 1);
  for (const Box* b : kept) m_corners[b->id] = {b->lo.x, b->lo.y, b->lo.z, b->hi.x, b->hi.y, b->hi.z};

  // Bucket size: the median of the boxes' longest sides.
  std::vector<double> sides;
  sides.reserve(kept.size());
  Vec3 lo = kept.front()->lo, hi = kept.front()->hi;
  for (const Box* b : kept) {
    sides.push_back(std::max({b->hi.x - b->lo.x, b->hi.y - b->lo.y, b->hi.z - b->lo.z}));
    lo = Vec3(std::min(lo.x, b->lo.x), std::min(lo.y, b->lo.y), std::min(lo.z, b->lo.z));
    hi = Vec3(std::max(hi.x, b->hi.x), std::max(hi.y, b->hi.y), std::max(hi.z, b->hi.z));
  }
  // With an even count this picks the upper middle value: sides 1, 2, 4, 9 give 4.
  std::nth_element(sides.begin(), sides.begin() + std::ptrdiff_t(sides.size() / 2), sides.end());
  perSide = std::max(1, perSide);
  double cell = sides[sides.size() / 2] / perSide;
  const double span = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  // A median of zero means at least half the boxes are points; the overall extent then sets the
  // size, or 1.0 if all boxes lie at one point.
  if (!(cell > 0.0)) cell = span > 0.0 ? span / kMaxPerAxis : 1.0;
  cell = std::max(cell, span / kMaxPerAxis);
  // Doubles the bucket side until the grid fits. A cube starting at 256 per axis goes to 129
  // (2,146,689 buckets, too many) and then to 65 (274,625).
  for (;;) {
    std::size_t total = 1;
    for (int a = 0; a < 3; ++a) {
      m_n[a] = std::max(1, std::min(kMaxPerAxis, int(std::floor((axis(hi, a) - axis(lo, a)) / cell)) + 1));
      total *= std::size_t(m_n[a]);
    }
    if (total <= kMaxBuckets) break;
    cell *= 2.0;
  }
  m_lo = lo;
  m_cell = cell;
  // Callers may hand the boxes in any order; taken in id order, every bucket fills ascending.
  std::stable_sort(kept.begin(), kept.end(), [](const Box* a, const Box* b) { return a->id < b->id; });
  const std::size_t buckets = std::size_t(m_n[0]) * std::size_t(m_n[1]) * std::size_t(m_n[2]);
  // Halving the bucket side makes a box cover about eight times as many buckets, so the limit
  // grows with the cube of perSide: 64 for 1, 512 for 2.
  const long largeSpan = kLargeSpan * long(perSide) * perSide * perSide;
  // The bucket range of every box (lo above hi on x for a box in the shared list).
  std::vector<std::array<int, 6>> ranges(kept.size());
  m_start.assign(buckets + 1, 0);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const Box* b = kept[k];
    std::array<int, 6>& r = ranges[k];
    long cover = 1;
    for (int a = 0; a < 3; ++a) {
      r[std::size_t(a)] = cellOf(axis(b->lo, a), a);
      r[std::size_t(a) + 3] = cellOf(axis(b->hi, a), a);
      cover *= long(r[std::size_t(a) + 3] - r[std::size_t(a)] + 1);
    }
    if (cover > largeSpan) {
      m_large.push_back(b->id);
      // An empty x range makes the filling pass skip this box, matching the counting pass, which
      // it never reaches.
      r[0] = 1;
      r[3] = 0;
      continue;
    }
    for (int x = r[0]; x <= r[3]; ++x)
      for (int y = r[1]; y <= r[4]; ++y)
        for (int z = r[2]; z <= r[5]; ++z) ++m_start[bucketOf(x, y, z) + 1];
  }
  // Counts were stored one slot ahead, so the running sum gives the starts: counts 2, 0, 3 become
  // 0, 2, 2, 5.
  for (std::size_t i = 0; i < buckets; ++i) m_start[i + 1] += m_start[i];
  m_ids.resize(m_start[buckets]);
  // Write positions per bucket, kept apart so that m_start stays unchanged for the queries.
  std::vector<std::uint32_t> next(m_start.begin(), m_start.end() - 1);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::array<int, 6>& r = ranges[k];
    for (int x = r[0]; x <= r[3]; ++x)
      for (int y = r[1]; y <= r[4]; ++y)
        for (int z = r[2]; z <= r[5]; ++z) m_ids[next[bucketOf(x, y, z)]++] = kept[k]->id;
  }
}

int BoxBuckets::cellOf(double x, int a) const {
  const double v = std::floor((x - axis(m_lo, a)) / m_cell);
  if (!(v >= 0.0)) return 0;  // also NaN
  // Compares as double before converting, because a far-off coordinate could exceed the range of
  // int.
  return v >= double(m_n[a] - 1) ? m_n[a] - 1 : int(v);
}

void BoxBuckets::candidates(const Vec3& p, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (m_count == 0) return;
  // A point outside every box may land in a clamped edge bucket: still a superset.
  const std::size_t b = bucketOf(cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2));
  const auto first = m_ids.begin() + std::ptrdiff_t(m_start[b]);
  const auto last = m_ids.begin() + std::ptrdiff_t(m_start[b + 1]);
  if (m_large.empty()) {
    out.assign(first, last);
    return;
  }
  out.reserve(std::size_t(last - first) + m_large.size());
  // A box is filed either in buckets or in the shared list, so the merge brings no id twice.
  std::merge(first, last, m_large.begin(), m_large.end(), std::back_inserter(out));
}

void BoxBuckets::holding(const Vec3& p, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (m_count == 0) return;
  const auto holds = [&](std::uint32_t id) {
    const std::array<double, 6>& c = m_corners[id];
    return c[0] <= p.x && p.x <= c[3] && c[1] <= p.y && p.y <= c[4] && c[2] <= p.z && p.z <= c[5];
  };
  const std::size_t bucket = bucketOf(cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2));
  // The bucket and the shared list, merged in id order.
  auto a = m_ids.begin() + std::ptrdiff_t(m_start[bucket]);
  const auto aEnd = m_ids.begin() + std::ptrdiff_t(m_start[bucket + 1]);
  auto b = m_large.begin();
  while (a != aEnd || b != m_large.end()) {
    // Takes the smaller head of the two lists, or whatever is left once one runs out.
    const std::uint32_t id = b == m_large.end() || (a != aEnd && *a < *b) ? *a++ : *b++;
    if (holds(id)) out.push_back(id);
  }
}

void BoxBuckets::overlapping(const Vec3& lo, const Vec3& hi, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (m_count == 0) return;
  for (int a = 0; a < 3; ++a) {
    if (!(axis(lo, a) <= axis(hi, a))) return;
  }
  // The callback answers false so that the walk visits every bucket in range instead of stopping
  // at the first id.
  anyInBuckets(lo, hi, [&](std::uint32_t id) {
    out.push_back(id);
    return false;
  });
  out.insert(out.end(), m_large.begin(), m_large.end());
  // A box spanning several buckets was appended once for each, and ids came in bucket order;
  // unique removes only adjacent repeats, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace KestElectrics

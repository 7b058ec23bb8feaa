#include "electrics/src/Clearance/BoxBuckets.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace KestElectrics {

using Vec3 = KestMath::Vec3d;

namespace {

constexpr int kMaxPerAxis = 256;
constexpr std::size_t kMaxBuckets = 1u << 20;
constexpr long kLargeSpan = 64;  // buckets a box may cover before it goes to the shared list

double axis(const Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

bool usable(const BoxBuckets::Box& b) {
  for (int a = 0; a < 3; ++a) {
    const double lo = axis(b.lo, a), hi = axis(b.hi, a);
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
  }
  return true;
}

}  // namespace

void BoxBuckets::clear() {
  m_count = 0;
  m_n[0] = m_n[1] = m_n[2] = 0;
  m_buckets.clear();
  m_large.clear();
  m_corners.clear();
}

void BoxBuckets::build(const std::vector<Box>& boxes) {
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
  std::nth_element(sides.begin(), sides.begin() + std::ptrdiff_t(sides.size() / 2), sides.end());
  double cell = sides[sides.size() / 2];
  const double span = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  if (!(cell > 0.0)) cell = span > 0.0 ? span / kMaxPerAxis : 1.0;
  cell = std::max(cell, span / kMaxPerAxis);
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
  m_buckets.assign(std::size_t(m_n[0]) * std::size_t(m_n[1]) * std::size_t(m_n[2]), {});
  for (const Box* b : kept) {
    int c0[3], c1[3];
    long cover = 1;
    for (int a = 0; a < 3; ++a) {
      c0[a] = cellOf(axis(b->lo, a), a);
      c1[a] = cellOf(axis(b->hi, a), a);
      cover *= long(c1[a] - c0[a] + 1);
    }
    if (cover > kLargeSpan) {
      m_large.push_back(b->id);
      continue;
    }
    for (int x = c0[0]; x <= c1[0]; ++x)
      for (int y = c0[1]; y <= c1[1]; ++y)
        for (int z = c0[2]; z <= c1[2]; ++z)
          m_buckets[(std::size_t(x) * std::size_t(m_n[1]) + std::size_t(y)) * std::size_t(m_n[2]) +
                    std::size_t(z)]
              .push_back(b->id);
  }
  // Callers may hand the boxes in any order; queries answer ascending.
  for (auto& bucket : m_buckets) std::sort(bucket.begin(), bucket.end());
  std::sort(m_large.begin(), m_large.end());
}

int BoxBuckets::cellOf(double x, int a) const {
  const double v = std::floor((x - axis(m_lo, a)) / m_cell);
  if (!(v >= 0.0)) return 0;  // also NaN
  return v >= double(m_n[a] - 1) ? m_n[a] - 1 : int(v);
}

void BoxBuckets::candidates(const Vec3& p, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (m_count == 0) return;
  // A point outside every box may land in a clamped edge bucket: still a superset.
  const std::vector<std::uint32_t>& bucket =
      m_buckets[(std::size_t(cellOf(p.x, 0)) * std::size_t(m_n[1]) + std::size_t(cellOf(p.y, 1))) *
                    std::size_t(m_n[2]) +
                std::size_t(cellOf(p.z, 2))];
  if (m_large.empty()) {
    out.assign(bucket.begin(), bucket.end());
    return;
  }
  out.reserve(bucket.size() + m_large.size());
  std::merge(bucket.begin(), bucket.end(), m_large.begin(), m_large.end(), std::back_inserter(out));
}

void BoxBuckets::holding(const Vec3& p, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (m_count == 0) return;
  const auto holds = [&](std::uint32_t id) {
    const std::array<double, 6>& c = m_corners[id];
    return c[0] <= p.x && p.x <= c[3] && c[1] <= p.y && p.y <= c[4] && c[2] <= p.z && p.z <= c[5];
  };
  const std::vector<std::uint32_t>& bucket =
      m_buckets[(std::size_t(cellOf(p.x, 0)) * std::size_t(m_n[1]) + std::size_t(cellOf(p.y, 1))) *
                    std::size_t(m_n[2]) +
                std::size_t(cellOf(p.z, 2))];
  // The bucket and the shared list, merged in id order.
  auto a = bucket.begin();
  auto b = m_large.begin();
  while (a != bucket.end() || b != m_large.end()) {
    const std::uint32_t id = b == m_large.end() || (a != bucket.end() && *a < *b) ? *a++ : *b++;
    if (holds(id)) out.push_back(id);
  }
}

}  // namespace KestElectrics

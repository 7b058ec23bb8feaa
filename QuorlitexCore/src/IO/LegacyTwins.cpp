/*
 * Restores twin links by sorting the edge records, so that half-edges with the same two vertices
 * become neighbours, and then linking each run according to its length. rebuild_legacy_twins does
 * this for the whole mesh and collects the cases that vertex ids and volumes cannot settle.
 * resolve_fourfold_edges takes that list afterwards and decides by geometry, for which it needs
 * loops, positions, faces and normals in place.
 */
#include "QuorlitexCore/src/IO/LegacyTwins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace QuorlitexCore::IO {
namespace {

using KestGeometry::kest_Halfedge;

void legacy_make_twins(kest_Halfedge& a, kest_Halfedge& b) {
  a.twin = &b;
  b.twin = &a;
}

// Points from the half-edge's origin to that of the next one in the loop. A zero-length edge gives
// the zero vector instead of a division by zero.
KestGeometry::Vec3 legacy_direction(const kest_Halfedge& h) {
  KestGeometry::Vec3 d = h.next->origin->position - h.origin->position;
  const double length = std::sqrt(KestGeometry::Vec3::dot(d, d));
  return length > 0.0 ? d / length : d;
}

// Lies in the face's plane at right angles to the edge: normal (0,0,1) and direction (1,0,0) give
// (0,1,0). The half-edge must have a face.
KestGeometry::Vec3 legacy_in_face_normal(const kest_Halfedge& h) {
  return KestGeometry::Vec3::cross(h.face->normal, legacy_direction(h));
}

void legacy_pair_group(KestGeometry::KestMesh& mesh, const LegacyEdgeRecord* first, std::size_t n,
                       std::vector<int>& fourfold) {
  auto& hs = mesh.m_halfedges;
  auto at = [&](std::size_t i) -> kest_Halfedge& { return hs[static_cast<std::size_t>(first[i].halfedge)]; };
  if (n == 2) {
    legacy_make_twins(at(0), at(1));
    return;
  }
  // Single half-edges never get here, so this covers three, or five and more.
  if (n != 4) {
    for (std::size_t i = 0; i < n; ++i) at(i).twin = &at(i);
    return;
  }
  // Half-edges without a face share the group -1.
  std::map<int, std::vector<int>> by_volume;
  for (std::size_t i = 0; i < 4; ++i) {
    const kest_Halfedge& h = at(i);
    by_volume[h.face != nullptr ? h.face->component : -1].push_back(first[i].halfedge);
  }
  // Ordering by index makes the pairs independent of the order the unstable sort left.
  for (auto& [volume, list] : by_volume) std::sort(list.begin(), list.end());
  if (by_volume.size() == 2 && by_volume.begin()->second.size() == 2) {
    for (auto& [volume, list] : by_volume)
      legacy_make_twins(hs[static_cast<std::size_t>(list[0])], hs[static_cast<std::size_t>(list[1])]);
  } else if (by_volume.size() == 1) {
    // Exactly four indices are added each time, which the reader of the list relies on.
    fourfold.insert(fourfold.end(), by_volume.begin()->second.begin(), by_volume.begin()->second.end());
  } else {
    // Remaining splits, such as 3+1 or 2+1+1, are paired by record order alone.
    legacy_make_twins(at(3), at(2));
    legacy_make_twins(at(1), at(0));
  }
}

}  // namespace

bool rebuild_legacy_twins(KestGeometry::KestMesh& mesh, std::vector<LegacyEdgeRecord>& records,
                          std::vector<int>& fourfold) {
  const auto unused = std::find_if(records.begin(), records.end(),
                                   [](const LegacyEdgeRecord& r) { return r.halfedge == -1; });
  if (unused != records.end()) {
    // Unused slots may only form the tail: -1 after 0 and 1 cuts the list to two, while 0, -1, 1
    // is refused.
    if (std::any_of(unused, records.end(), [](const LegacyEdgeRecord& r) { return r.halfedge != -1; }))
      return false;
    const auto n = static_cast<std::size_t>(unused - records.begin());
    records.erase(unused, records.end());
    mesh.m_halfedges.resize(n);
    std::printf(" REDUCED HALFEDGE CONTAINER DUE TO UNREFERENCED EDGES!\n");
  }
  // Must precede the pairing, which indexes the half-edges without further checks.
  for (const LegacyEdgeRecord& r : records)
    if (r.halfedge < 0 || static_cast<std::size_t>(r.halfedge) >= mesh.m_halfedges.size()) return false;
  std::sort(records.begin(), records.end(), [](const LegacyEdgeRecord& a, const LegacyEdgeRecord& b) {
    return a.low != b.low ? a.low < b.low : a.high < b.high;
  });
  // Records whose order is equal keep it unfixed; the sort above is not stable on purpose.
  std::size_t begin = 0;
  // Takes one run of equal vertex pairs at a time: edges (1,2), (1,2), (1,5) give a run of two and
  // a run of one.
  while (begin < records.size()) {
    std::size_t end = begin + 1;
    while (end < records.size() && records[end].low == records[begin].low &&
           records[end].high == records[begin].high)
      ++end;
    if (end - begin == 1) {
      auto& h = mesh.m_halfedges[static_cast<std::size_t>(records[begin].halfedge)];
      h.twin = &h;
    } else {
      legacy_pair_group(mesh, &records[begin], end - begin, fourfold);
    }
    begin = end;
  }
  return true;
}

void resolve_fourfold_edges(KestGeometry::KestMesh& mesh, const std::vector<int>& fourfold) {
  auto& hs = mesh.m_halfedges;
  for (std::size_t i = 0; i + 3 < fourfold.size(); i += 4) {
    kest_Halfedge* q[4];
    for (int k = 0; k < 4; ++k) q[k] = &hs[static_cast<std::size_t>(fourfold[i + static_cast<std::size_t>(k)])];
    const KestGeometry::Vec3 d0 = legacy_direction(*q[0]);
    // Splits the four into those running the same way as the first and the rest; a right angle
    // counts as the rest.
    std::vector<kest_Halfedge*> a{q[0]}, b;
    for (int k = 1; k < 4; ++k)
      (KestGeometry::Vec3::dot(legacy_direction(*q[k]), d0) > 0.0 ? a : b).push_back(q[k]);
    // Without two on each side no opposite pairs can be formed, so the stored order decides.
    if (a.size() != 2 || b.size() != 2) {
      std::printf(" something is strange here! \n");
      legacy_make_twins(*q[0], *q[1]);
      legacy_make_twins(*q[2], *q[3]);
      continue;
    }
    const auto n = [](const kest_Halfedge* h) { return legacy_in_face_normal(*h); };
    // Each of the two possible pairings is rated by the lower of its two dot products. The one
    // rated lower is linked: m1 = -0.5 and m2 = 0.2 join a[0] with b[0]. A tie takes the crosswise
    // pairing.
    const double m1 = std::min(KestGeometry::Vec3::dot(n(b[0]), n(a[0])), KestGeometry::Vec3::dot(n(b[1]), n(a[1])));
    const double m2 = std::min(KestGeometry::Vec3::dot(n(b[1]), n(a[0])), KestGeometry::Vec3::dot(n(b[0]), n(a[1])));
    if (m2 > m1) {
      legacy_make_twins(*a[0], *b[0]);
      legacy_make_twins(*a[1], *b[1]);
    } else {
      legacy_make_twins(*a[0], *b[1]);
      legacy_make_twins(*a[1], *b[0]);
    }
  }
}

}  // namespace QuorlitexCore::IO

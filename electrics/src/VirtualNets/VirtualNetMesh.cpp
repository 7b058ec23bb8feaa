/*
 * Turns an indexed triangle list into a linked half-edge mesh. Every vertex index is checked
 * before anything is stored; then vertices and surfaces are filled in, and each triangle adds a
 * face and finds or creates six directed half-edges through a map keyed by vertex pair.
 * Neighbouring triangles meet through that map, so no separate pairing pass follows. The stored
 * pointers stay valid because the deques only grow at their end while the mesh is built.
 */
#include "electrics/src/VirtualNets/VirtualNetMesh.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/logging/Logger.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Triangle;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

namespace {

// Unit normal of the triangle; the zero vector when it has no area (or overflows).
Vec3 triangle_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = Vec3::cross(b - a, c - a);
  const double length = n.length();
  // The negated comparison also catches a NaN length, which a plain test for <= 0 would let
  // through.
  if (!(length > 0.0) || !std::isfinite(length)) return Vec3();
  const Vec3 unit = n / length;
  if (!std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z)) return Vec3();
  return unit;
}

std::uint64_t pair_key(int from, int to) {
  // The start vertex fills the high 32 bits and the end vertex the low ones, so (1, 2) and (2, 1)
  // get different keys.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) |
         static_cast<std::uint32_t>(to);
}

}  // namespace

void VirtualNetMesh::clear() {
  vertices.clear();
  halfedges.clear();
  faces.clear();
  surfaces.clear();
}

bool VirtualNetMesh::build(const std::vector<Vec3>& points,
                           const std::vector<kest_Triangle>& triangles,
                           const std::vector<int>& triangle_surfaces,
                           const std::vector<KestGeometry::BrepSurfaceData>& surface_records) {
  // Clearing before the index check means a rejected list leaves an empty mesh, not the previous
  // one.
  clear();
  const int point_count = static_cast<int>(points.size());
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    for (int i : triangles[k]) {
      if (i < 0 || i >= point_count) {
        KestUtil::get_logger()->log_warning(
            L"KestElectrics", L"Virtual net triangle " + std::to_wstring(k) + L" names vertex " +
                                  std::to_wstring(i) + L" of " + std::to_wstring(point_count) +
                                  L"; the net has no mesh");
        return false;
      }
    }
  }

  for (int i = 0; i < point_count; ++i) {
    kest_Vertex& v = vertices.emplace_back();
    v.id = i;
    v.flag = 0;
    v.position = points[static_cast<std::size_t>(i)];
  }
  surfaces.assign(surface_records.begin(), surface_records.end());

  std::unordered_map<std::uint64_t, int> by_pair;
  // A closed mesh has exactly three half-edges per triangle; an open one has more, and the map
  // then simply grows.
  by_pair.reserve(triangles.size() * 3);
  const auto halfedge_of = [&](int from, int to) -> kest_Halfedge* {
    // The current size becomes the new half-edge's id, so id and deque index agree. For a known
    // pair try_emplace changes nothing and returns the stored index.
    const auto [it, inserted] =
        by_pair.try_emplace(pair_key(from, to), static_cast<int>(halfedges.size()));
    if (inserted) {
      kest_Halfedge& h = halfedges.emplace_back();
      h.id = it->second;
      h.edge_fan = -1;
    }
    return &halfedges[static_cast<std::size_t>(it->second)];
  };

  for (std::size_t k = 0; k < triangles.size(); ++k) {
    const auto [i0, i1, i2] = triangles[k];
    kest_Face& f = faces.emplace_back();
    f.id = static_cast<int>(faces.size()) - 1;
    f.normal =
        triangle_normal(points[static_cast<std::size_t>(i0)], points[static_cast<std::size_t>(i1)],
                        points[static_cast<std::size_t>(i2)]);
    const int surface = k < triangle_surfaces.size() ? triangle_surfaces[k] : -1;
    const bool known = surface >= 0 && static_cast<std::size_t>(surface) < surfaces.size();
    f.surface = known ? surface : -1;
    f.type = known ? surfaces[static_cast<std::size_t>(surface)].type : KestGeometry::Unset;
    f.attribute = 0;
    f.partner = -1;

    // If triangle (0, 1, 2) comes first, its own half-edges get ids 0 to 2 and the reversed ones 3
    // to 5. A following triangle (2, 1, 3) then finds (2, 1) as id 4 and fills it in.
    kest_Halfedge* h0 = halfedge_of(i0, i1);
    kest_Halfedge* h1 = halfedge_of(i1, i2);
    kest_Halfedge* h2 = halfedge_of(i2, i0);
    kest_Halfedge* t0 = halfedge_of(i1, i0);
    kest_Halfedge* t1 = halfedge_of(i2, i1);
    kest_Halfedge* t2 = halfedge_of(i0, i2);

    // Only the triangle's own three half-edges are linked here; a reversed one waits for a
    // triangle running in its direction. If two triangles name the same directed pair, the later
    // one's links replace the earlier one's.
    h0->face = h1->face = h2->face = &f;
    h0->next = h1;
    h1->next = h2;
    h2->next = h0;
    h0->prev = h2;
    h1->prev = h0;
    h2->prev = h1;
    h0->twin = t0;
    h1->twin = t1;
    h2->twin = t2;
    h0->origin = &vertices[static_cast<std::size_t>(i0)];
    h1->origin = &vertices[static_cast<std::size_t>(i1)];
    h2->origin = &vertices[static_cast<std::size_t>(i2)];
    // A vertex shared by several triangles ends up pointing to the half-edge of the last one that
    // names it.
    vertices[static_cast<std::size_t>(i0)].halfedge = h0;
    vertices[static_cast<std::size_t>(i1)].halfedge = h1;
    vertices[static_cast<std::size_t>(i2)].halfedge = h2;
    f.halfedge = h0;
    f.triangles.assign(1, kest_Triangle{i0, i1, i2});
  }
  return true;
}

}  // namespace KestElectrics

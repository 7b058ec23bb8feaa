#include "electrics/src/Domains/VirtualNetShapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Triangulation/FaceTriangulation.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

using KestGeometry::BrepSurfaceData;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;

namespace {

constexpr double kParallelPlanes = 0.99;
constexpr double kOnPlane = 1e-10;             // a corner this close to a cutting plane lies on it
constexpr double kCoincidentSquared = 1e-20;   // points closer than 1e-10 are one
constexpr double kMergeSquared = 1e-4;         // section points closer than 0.01 are merged
constexpr int kMaxCutRounds = 32;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kCoverThickness = 0.01;

struct Crossing {
  std::size_t index;  // the crossing edge ends at this corner; 0 is the closing edge
  Vec3 point;
};

// Crossings of the polygon's edges with the plane (p, m) in edge order, the closing edge
// first. A corner on the plane gives the same point on both of its edges: it counts once,
// as a crossing of the edge that leaves it.
std::vector<Crossing> crossings_of(const std::vector<Vec3>& corners, const Vec3& p, const Vec3& m) {
  const std::size_t n = corners.size();
  std::vector<Crossing> out;
  for (std::size_t i = 0; i < n; ++i) {
    Vec3 x;
    if (!segment_plane_intersection(corners[i == 0 ? n - 1 : i - 1], corners[i], p, m, x)) continue;
    if (!out.empty() && (out.back().point - x).squared_length() < kCoincidentSquared)
      out.back() = {i, x};
    else
      out.push_back({i, x});
  }
  if (out.size() >= 2 && (out.back().point - out.front().point).squared_length() < kCoincidentSquared)
    out.pop_back();
  return out;
}

// Removes corners that coincide with the corner before them (cyclically).
void remove_repeated_corners(std::vector<Vec3>& corners) {
  std::vector<Vec3> kept;
  kept.reserve(corners.size());
  for (const Vec3& c : corners) {
    if (kept.empty() || (kept.back() - c).squared_length() >= kCoincidentSquared) kept.push_back(c);
  }
  while (kept.size() > 1 && (kept.back() - kept.front()).squared_length() < kCoincidentSquared)
    kept.pop_back();
  corners = std::move(kept);
}

// Side (+1 or -1) of the corners [i0, i1) by the first of them off the plane; when all of
// them lie on it, the opposite of the side of the other corners.
int middle_side(const std::vector<double>& d, std::size_t i0, std::size_t i1) {
  for (std::size_t j = i0; j < i1; ++j)
    if (std::fabs(d[j]) > kOnPlane) return d[j] > 0.0 ? 1 : -1;
  for (std::size_t j = 0; j < d.size(); ++j) {
    if (j >= i0 && j < i1) continue;
    if (std::fabs(d[j]) > kOnPlane) return d[j] > 0.0 ? -1 : 1;
  }
  return 0;
}

// Cuts the polygon with the plane (p, m). keep_side +1 keeps the side m points into (to keep
// the other side pass -m), 0 always drops the corners between the first two crossings and
// leaves a polygon that the plane does not cross as it is. Repeats while
// three or more crossings remain (a bounded number of rounds, stopping when a round changes
// nothing). False when fewer than three corners are left.
bool cut_polygon(std::vector<Vec3>& corners, const Vec3& p, const Vec3& m, int keep_side) {
  for (int round = 0;; ++round) {
    const std::size_t n = corners.size();
    if (n < 3) return false;
    std::vector<double> d(n);
    bool below = false;
    bool above = false;
    for (std::size_t i = 0; i < n; ++i) {
      d[i] = Vec3::dot(corners[i] - p, m);
      below = below || d[i] < -kOnPlane;
      above = above || d[i] > kOnPlane;
    }
    // Nothing lies on the removed side: nothing to cut.
    if (!below) return true;
    if (!above) {
      // Without a side to keep, a plane that does not cross the polygon cuts nothing.
      if (keep_side == 0) return true;
      // Everything lies on the removed side. A plane that misses the polygon leaves it as it
      // is; one that touches it keeps only the touching corners, which enclose nothing.
      std::vector<Vec3> touching;
      for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(d[i]) <= kOnPlane) touching.push_back(corners[i]);
      if (touching.empty()) return true;
      remove_repeated_corners(touching);
      corners = std::move(touching);
      return corners.size() > 2;
    }
    const std::vector<Crossing> crossings = crossings_of(corners, p, m);
    if (crossings.size() < 2) return true;

    const Crossing& c0 = crossings[0];
    const Crossing& c1 = crossings[1];
    const bool drop_middle = keep_side == 0 || middle_side(d, c0.index, c1.index) != keep_side;
    std::vector<Vec3> next;
    next.reserve(n + 2);
    if (drop_middle) {
      next.insert(next.end(), corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(c0.index));
      next.push_back(c0.point);
      next.push_back(c1.point);
      next.insert(next.end(), corners.begin() + static_cast<std::ptrdiff_t>(c1.index), corners.end());
    } else {
      next.push_back(c0.point);
      next.insert(next.end(), corners.begin() + static_cast<std::ptrdiff_t>(c0.index),
                  corners.begin() + static_cast<std::ptrdiff_t>(c1.index));
      next.push_back(c1.point);
    }
    remove_repeated_corners(next);
    const bool again = crossings.size() >= 3 && next != corners && round + 1 < kMaxCutRounds;
    corners = std::move(next);
    if (!again) return corners.size() > 2;
  }
}

// The end vertex of a half-edge: its next's origin, else its twin's origin.
const KestGeometry::kest_Vertex* end_of(const kest_Halfedge& h) {
  if (h.next != nullptr && h.next->origin != nullptr) return h.next->origin;
  if (h.twin != nullptr) return h.twin->origin;
  return nullptr;
}

// Copy `id` of the picked surface for a cover: ids reset, copy 1 reversed.
BrepSurfaceData cover_surface_copy(const BrepSurfaceData& s, int id) {
  BrepSurfaceData copy = s;
  copy.index = id;
  copy.attribute = 0;
  copy.component = -1;
  copy.part = -1;
  copy.local_index = -1;
  copy.reference = Vec3(-1.0, -1.0, -1.0);
  if (id == 1) {
    if (copy.type == KestGeometry::Plane)
      copy.axis = -copy.axis;
    else
      copy.reversed = !copy.reversed;
  }
  return copy;
}

// Index of a side-wall plane with normal w: the first plane from index 2 on whose normal is
// within a squared length of 1e-4, else a new one through `origin`.
int side_wall_surface(std::vector<BrepSurfaceData>& surfaces, const Vec3& origin, const Vec3& w) {
  for (std::size_t i = 2; i < surfaces.size(); ++i) {
    if (surfaces[i].type == KestGeometry::Plane && (surfaces[i].axis - w).squared_length() <= 1e-4)
      return static_cast<int>(i);
  }
  BrepSurfaceData& s = surfaces.emplace_back();
  s.type = KestGeometry::Plane;
  s.origin = origin;
  s.axis = w;
  s.radius = 0.0;
  s.second_radius = 0.0;
  s.reversed = true;
  s.index = static_cast<int>(surfaces.size()) - 1;
  s.attribute = 0;
  s.component = -1;
  s.part = -1;
  s.local_index = -1;
  s.reference = Vec3(-1.0, -1.0, -1.0);
  return s.index;
}

// Calls f for every half-edge of the face's outer loop (bounded walk).
template <class F>
void for_each_loop_halfedge(const kest_Face& face, F&& f) {
  const kest_Halfedge* h = face.halfedge;
  for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
    f(*h);
    h = h->next;
    if (h == face.halfedge) break;
  }
}

}  // namespace

bool order_plane_polygon(ElectricNetVirtualNet& net) {
  std::vector<Vec3> kept;
  for (const Vec3& c : net.polygon) {
    const bool distinct = std::all_of(kept.begin(), kept.end(), [&](const Vec3& k) {
      return (k - c).squared_length() >= kMergeSquared;
    });
    if (distinct) kept.push_back(c);
  }
  if (kept.size() < 3) return false;

  Vec3 centre;
  for (const Vec3& c : kept) centre += c;
  centre = centre / static_cast<double>(kept.size());
  const Vec3 u0 = (kept.front() - centre).normalized();
  std::vector<std::pair<double, Vec3>> keyed;
  keyed.reserve(kept.size());
  keyed.emplace_back(0.0, kept.front());
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const Vec3 u = (kept[i] - centre).normalized();
    const double a = std::acos(std::clamp(Vec3::dot(u, u0), -1.0, 1.0));
    double key = Vec3::dot(Vec3::cross(u0, u), net.direction) > 0.0 ? a : kTwoPi - a;
    if (!std::isfinite(key)) key = 0.0;  // a corner at the centre has no direction
    keyed.emplace_back(key, kept[i]);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  net.polygon.clear();
  for (const auto& [key, c] : keyed) net.polygon.push_back(c);
  return true;
}

bool cut_plane_polygon(ElectricNetVirtualNet& net, const Vec3& p, const Vec3& m) {
  if (net.polygon.size() < 3) return false;
  if (std::fabs(Vec3::dot(net.direction, m)) > kParallelPlanes) return true;
  return cut_polygon(net.polygon, p, m, 1);
}

bool cut_plane_polygon_by_surface(ElectricNetVirtualNet& net, const KestMesh& mesh, int surface_index) {
  if (net.polygon.size() < 3) return false;
  if (surface_index < 0 || static_cast<std::size_t>(surface_index) >= mesh.m_surfaces.size()) return true;
  const BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(surface_index)];
  if (s.type != KestGeometry::Plane) return true;
  const Vec3& m = s.axis;
  if (std::fabs(Vec3::dot(m, net.direction)) > kParallelPlanes) return true;
  // The picked origin, moved into the polygon's plane, decides the side to keep.
  const Vec3 origin = KestElectrics::project_point_to_plane(net.origin, net.polygon.front(), net.direction);
  const double side = Vec3::dot(origin - s.origin, m);
  // Keeping the side behind the surface is keeping the side its reversed normal points into;
  // cut_polygon's shortcuts for a polygon wholly on one side assume the kept side is +m.
  if (side < -kOnPlane) return cut_polygon(net.polygon, s.origin, -m, 1);
  return cut_polygon(net.polygon, s.origin, m, side > kOnPlane ? 1 : 0);
}

void restrict_to_domain(ElectricNetVirtualNet& net, const Domain& domain, const KestMesh& mesh) {
  if (net.imported || net.type != VirtualNetType::Plane) return;
  net.polygon.clear();
  if (net.face == -1) return;

  KestMath::BoundingBox box = mesh.bounding_box();
  if (box.xmin > box.xmax || box.ymin > box.ymax || box.zmin > box.zmax) return;  // no geometry
  box.scale(0.0, 0.01);
  const double x0 = box.xmin, x1 = box.xmax, y0 = box.ymin, y1 = box.ymax, z0 = box.zmin,
               z1 = box.zmax;
  const Vec3 edges[12][2] = {
      {Vec3(x0, y0, z0), Vec3(x1, y0, z0)}, {Vec3(x1, y0, z0), Vec3(x1, y0, z1)},
      {Vec3(x1, y0, z1), Vec3(x0, y0, z1)}, {Vec3(x0, y0, z1), Vec3(x0, y0, z0)},
      {Vec3(x0, y1, z0), Vec3(x1, y1, z0)}, {Vec3(x1, y1, z0), Vec3(x1, y1, z1)},
      {Vec3(x1, y1, z1), Vec3(x0, y1, z1)}, {Vec3(x0, y1, z1), Vec3(x0, y1, z0)},
      {Vec3(x0, y0, z0), Vec3(x0, y1, z0)}, {Vec3(x1, y0, z0), Vec3(x1, y1, z0)},
      {Vec3(x1, y0, z1), Vec3(x1, y1, z1)}, {Vec3(x0, y0, z1), Vec3(x0, y1, z1)},
  };
  for (const auto& edge : edges) {
    Vec3 x;
    if (segment_plane_intersection(edge[0], edge[1], net.origin, net.direction, x)) net.polygon.push_back(x);
  }
  for (Vec3& c : net.polygon) c += net.direction * net.offset;

  if (!order_plane_polygon(net)) {
    net.polygon.clear();
    return;
  }
  for (int surface : net.boundary_surfaces) {
    if (!cut_plane_polygon_by_surface(net, mesh, surface)) {
      net.polygon.clear();
      return;
    }
  }

  Vec3 lo;
  Vec3 hi;
  if (domain.type() == DomainType::Box) {
    lo = domain.box_min();
    hi = domain.box_max();
  } else if (domain.type() == DomainType::Sphere) {
    const double r = domain.sphere_radius();
    lo = domain.sphere_center() - Vec3(r, r, r);
    hi = domain.sphere_center() + Vec3(r, r, r);
  } else {
    return;
  }
  const double s = domain.is_exclude() ? -1.0 : 1.0;
  const std::pair<Vec3, Vec3> cuts[6] = {
      {lo, Vec3(s, 0, 0)},  {lo, Vec3(0, s, 0)},  {lo, Vec3(0, 0, s)},
      {hi, Vec3(-s, 0, 0)}, {hi, Vec3(0, -s, 0)}, {hi, Vec3(0, 0, -s)},
  };
  for (const auto& [point, normal] : cuts) {
    if (!cut_plane_polygon(net, point, normal)) {
      net.polygon.clear();
      return;
    }
  }
}

void create_surface_mesh(ElectricNetVirtualNet& net, const KestMesh& mesh) {
  if (net.imported || net.type != VirtualNetType::SurfaceCover) return;
  net.polygon.clear();
  net.points.clear();
  net.triangles.clear();
  net.triangle_surfaces.clear();
  net.surfaces.clear();
  if (net.face < 0 || static_cast<std::size_t>(net.face) >= mesh.m_faces.size()) return;
  const kest_Face& picked = mesh.m_faces[static_cast<std::size_t>(net.face)];
  if (picked.surface < 0 || static_cast<std::size_t>(picked.surface) >= mesh.m_surfaces.size()) return;
  const BrepSurfaceData& surface = mesh.m_surfaces[static_cast<std::size_t>(picked.surface)];
  const int surface_index = picked.surface;

  net.surfaces.push_back(cover_surface_copy(surface, 0));
  net.surfaces.push_back(cover_surface_copy(surface, 1));

  // Covered faces, their corners and their outer-loop half-edges.
  std::vector<const kest_Face*> covered;
  std::set<int> vertex_ids;
  std::set<int> halfedge_ids;
  for (int id : surface.faces) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    const kest_Face& f = mesh.m_faces[static_cast<std::size_t>(id)];
    covered.push_back(&f);
    for_each_loop_halfedge(f, [&](const kest_Halfedge& h) {
      halfedge_ids.insert(h.id);
      if (h.origin != nullptr) vertex_ids.insert(h.origin->id);
    });
  }

  // Two points per corner: offset along the mean normal of its faces on the surface, then
  // the corner itself.
  std::map<int, int> offset_index;
  for (int id : vertex_ids) {
    const KestGeometry::kest_Vertex& v = mesh.m_vertices[static_cast<std::size_t>(id)];
    Vec3 sum;
    const kest_Halfedge* h = v.halfedge;
    for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
      if (h->face != nullptr && h->face->surface == surface_index) sum += h->face->normal;
      if (h->twin == nullptr) break;
      h = h->twin->next;
      if (h == v.halfedge) break;
    }
    if (sum.length() > 0.001) sum = sum.normalized();
    offset_index[id] = static_cast<int>(net.points.size());
    net.points.push_back(v.position + sum * kCoverThickness);
    net.points.push_back(v.position);
  }

  // Side walls along the boundary of the covered region.
  for (int id : halfedge_ids) {
    const kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
    const bool boundary = h.twin == nullptr || h.twin->face == nullptr || h.twin->face->surface != surface_index;
    if (!boundary || h.origin == nullptr) continue;
    const KestGeometry::kest_Vertex* end = end_of(h);
    if (end == nullptr || !offset_index.count(end->id)) continue;
    const int a = offset_index.at(h.origin->id);
    const int b = offset_index.at(end->id);
    const std::vector<Vec3>& p = net.points;
    const Vec3 w = Vec3::cross(p[static_cast<std::size_t>(b)] - p[static_cast<std::size_t>(a)],
                               p[static_cast<std::size_t>(a + 1)] - p[static_cast<std::size_t>(a)])
                       .normalized();
    const int wall = side_wall_surface(net.surfaces, p[static_cast<std::size_t>(a)], w);
    net.triangles.push_back({b, a, a + 1});
    net.triangles.push_back({b, a + 1, b + 1});
    net.triangle_surfaces.push_back(wall);
    net.triangle_surfaces.push_back(wall);
  }

  // Top (copy 1) and bottom (copy 0) of every covered face.
  for (const kest_Face* f : covered) {
    std::vector<int> loop;
    for_each_loop_halfedge(*f, [&](const kest_Halfedge& h) {
      if (h.origin != nullptr) loop.push_back(offset_index.at(h.origin->id));
    });
    if (loop.size() <= 2) continue;
    std::vector<Vec3> loop_points;
    for (int i : loop) loop_points.push_back(net.points[static_cast<std::size_t>(i)]);
    std::vector<KestGeometry::kest_Triangle> triangles;
    if (KestGeometry::triangulate_polygon(loop_points, f->normal, triangles) != 0) continue;
    for (const auto& [a, b, c] : triangles) {
      const int oa = loop[static_cast<std::size_t>(a)];
      const int ob = loop[static_cast<std::size_t>(b)];
      const int oc = loop[static_cast<std::size_t>(c)];
      net.triangles.push_back({oa, ob, oc});
      net.triangle_surfaces.push_back(1);
      net.triangles.push_back({ob + 1, oa + 1, oc + 1});
      net.triangle_surfaces.push_back(0);
    }
  }
}

}  // namespace KestElectrics

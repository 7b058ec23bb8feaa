#include "electrics/src/VirtualNets/VirtualNetQueries.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "foundation/math/Geometry.h"
#include "foundation/math/SpinLock.h"
#include "foundation/threads/ParallelFor.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;

namespace {

constexpr double kParallel = 1e-4;
constexpr double kOnFaceTolerance = 0.01;

// Shared minimum of a parallel closest-point search. The distance is atomic so that the
// unlocked pre-check is a plain atomic read; the decision is made under the lock. Equal
// distances keep the candidate of lower rank (its position in mesh order), so the result
// does not depend on which thread delivers first.
struct SharedMinimum {
  std::atomic<double> squared_distance{std::numeric_limits<double>::max()};
  Vec3 point;
  long long rank = std::numeric_limits<long long>::max();
  KestUtil::SpinLock lock;

  bool may_improve(double d2) const {
    return d2 <= squared_distance.load(std::memory_order_relaxed);
  }

  void offer(const Vec3& candidate, double d2, long long candidate_rank) {
    if (!may_improve(d2)) return;
    std::lock_guard<KestUtil::SpinLock> guard(lock);
    const double best = squared_distance.load(std::memory_order_relaxed);
    if (d2 < best || (d2 == best && candidate_rank < rank)) {
      point = candidate;
      rank = candidate_rank;
      squared_distance.store(d2, std::memory_order_relaxed);
    }
  }

  bool found() const { return rank != std::numeric_limits<long long>::max(); }
};

// The two ends of the edge of h when h is the half-edge that stands for it: the one with
// the larger id of a paired edge, or the only side with an origin of an open edge (its
// reversed half-edge has no origin). False for the other side and for a half-edge
// without twin.
bool edge_of(const kest_Halfedge& h, Vec3& start, Vec3& end) {
  if (h.twin == nullptr || h.origin == nullptr) return false;
  const kest_Halfedge& t = *h.twin;
  if (t.origin != nullptr) {
    if (h.id < t.id) return false;
    start = h.origin->position;
    end = t.origin->position;
    return true;
  }
  if (h.next == nullptr || h.next->origin == nullptr) return false;
  start = h.origin->position;
  end = h.next->origin->position;
  return true;
}

// Edge loop, then face loop, each in parallel with a dynamic schedule of chunk 1.
void solid_closest_point(const ElectricNetVirtualNet& net, const Vec3& x, SharedMinimum& best) {
  const VirtualNetMesh& mesh = net.mesh();
  const VirtualNetRayTracer& tracer = net.ray_tracer();
  const int halfedge_count = static_cast<int>(mesh.halfedges.size());
  const int face_count = static_cast<int>(mesh.faces.size());

  KestUtil::dynamic_for(halfedge_count, 1, true, [&](int i) {
    Vec3 start;
    Vec3 end;
    if (!edge_of(mesh.halfedges[static_cast<std::size_t>(i)], start, end)) return;
    const Vec3 c = closest_point_on_segment(start, end, x);
    best.offer(c, (c - x).squared_length(), i);
  });

  KestUtil::dynamic_for(face_count, 1, true, [&](int k) {
    const kest_Face& f = mesh.faces[static_cast<std::size_t>(k)];
    if (f.halfedge == nullptr || f.halfedge->origin == nullptr) return;
    const Vec3 z = KestElectrics::project_point_to_plane(x, f.halfedge->origin->position, f.normal);
    const double d2 = (z - x).squared_length();
    if (!best.may_improve(d2)) return;
    if (!tracer.intersect(z, f, kOnFaceTolerance)) return;
    best.offer(z, d2, static_cast<long long>(halfedge_count) + k);
  });
}

// Polygon edges (closing edge first), then the interior; ties keep the earlier candidate.
bool plane_closest_point(const ElectricNetVirtualNet& net, const Vec3& x, Vec3& y, double& d2) {
  const std::vector<Vec3>& corners = net.polygon;
  if (corners.empty()) return false;
  double best = std::numeric_limits<double>::max();
  Vec3 best_point = corners.front();
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& prev = corners[i == 0 ? n - 1 : i - 1];
    const Vec3 c = closest_point_on_segment(prev, corners[i], x);
    const double c2 = (c - x).squared_length();
    if (c2 < best) {
      best = c2;
      best_point = c;
    }
  }
  const Vec3 z = x - net.direction * Vec3::dot(x - corners.front(), net.direction);
  const double z2 = (z - x).squared_length();
  if (z2 < best && plane_contains(net, z)) {
    best = z2;
    best_point = z;
  }
  y = best_point;
  d2 = best;
  return true;
}

}  // namespace

Vec3 closest_point_on_segment(const Vec3& a, const Vec3& b, const Vec3& x) {
  Vec3 d = b - a;
  const double length = d.length();
  if (length == 0.0) return a;
  d = d / length;
  const double m = Vec3::dot(x - a, d);
  if (m < 0.0) return a;
  if (m > length) return b;
  return a + d * m;
}

bool segment_plane_intersection(const Vec3& a, const Vec3& b, const Vec3& p, const Vec3& m,
                                Vec3& out) {
  const Vec3 e = b - a;
  const double g = Vec3::dot(e, m);
  if (!(std::fabs(g) >= kParallel)) return false;
  const double s = Vec3::dot(p - a, m) / g;
  if (!(s >= 0.0 && s <= 1.0)) return false;
  out = a + e * s;
  return true;
}

Vec3 project_point_to_plane(const Vec3& x, const Vec3& p, const Vec3& m) {
  return KestMath::project_point_to_plane(x, p, m);
}

Vec3 point_position(const ElectricNetVirtualNet& net) {
  return net.origin + net.direction * net.offset;
}

bool plane_contains(const ElectricNetVirtualNet& net, const Vec3& x) {
  const std::vector<Vec3>& corners = net.polygon;
  const std::size_t n = corners.size();
  if (n < 3) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& prev = corners[i == 0 ? n - 1 : i - 1];
    // Written as "not at least 0" so that a NaN side test counts as outside.
    if (!(Vec3::dot(Vec3::cross(corners[i] - prev, x - prev), net.direction) >= 0.0)) return false;
  }
  return true;
}

namespace {

// Segment ab against the plane through q with unit normal m; the crossing in `hit`.
bool segment_crosses_plane(const Vec3& a, const Vec3& b, const Vec3& q, const Vec3& m, Vec3& hit) {
  const Vec3 e = b - a;
  const double length = e.length();
  if (!(length > 0.0)) return false;
  const Vec3 u = e / length;
  const double un = Vec3::dot(u, m);
  if (!(std::fabs(un) >= kParallel)) return false;
  const double s = Vec3::dot(q - a, m) / un;
  if (!(s >= 0.0 && s <= length)) return false;
  hit = a + u * s;
  return true;
}

}  // namespace

bool plane_hit(const ElectricNetVirtualNet& net, const Vec3& a, const Vec3& b) {
  if (net.polygon.size() <= 2) return false;
  Vec3 hit;
  if (!segment_crosses_plane(a, b, net.polygon.front(), net.direction, hit)) return false;
  return plane_contains(net, hit);
}

bool face_hit(const ElectricNetVirtualNet& net, const Vec3& a, const Vec3& b, int face_index) {
  const VirtualNetMesh& mesh = net.mesh();
  if (face_index < 0 || static_cast<std::size_t>(face_index) >= mesh.faces.size()) return false;
  const kest_Face& f = mesh.faces[static_cast<std::size_t>(face_index)];
  if (f.halfedge == nullptr || f.halfedge->origin == nullptr) return false;
  Vec3 hit;
  if (!segment_crosses_plane(a, b, f.halfedge->origin->position, f.normal, hit)) return false;
  return net.ray_tracer().intersect(hit, f, kOnFaceTolerance);
}

Vec3 project_to_plane(const ElectricNetVirtualNet& net, const Vec3& x) {
  if (net.polygon.empty()) return x;
  return KestElectrics::project_point_to_plane(x, net.polygon.front(), net.direction);
}

bool closest_point(const ElectricNetVirtualNet& net, const Vec3& x, Vec3& y, double& squared_distance) {
  switch (net.type) {
    case VirtualNetType::Point:
      y = point_position(net);
      squared_distance = (y - x).squared_length();
      return true;
    case VirtualNetType::Plane:
      return plane_closest_point(net, x, y, squared_distance);
    case VirtualNetType::SurfaceCover:
    case VirtualNetType::Object: {
      if (net.mesh().vertices.empty()) return false;
      SharedMinimum best;
      solid_closest_point(net, x, best);
      if (!best.found()) return false;
      y = best.point;
      squared_distance = best.squared_distance.load(std::memory_order_relaxed);
      return true;
    }
    default:
      return false;
  }
}

void closest_points_to_virtual_net(const ElectricNetVirtualNet& net,
                                   const ElectricNetVirtualNet& other, Vec3& y, Vec3& z) {
  if (net.type != VirtualNetType::Point) return;
  y = point_position(net);
  Vec3 candidate;
  double d2 = 0.0;
  if (closest_point(other, y, candidate, d2)) z = candidate;
}

}  // namespace KestElectrics

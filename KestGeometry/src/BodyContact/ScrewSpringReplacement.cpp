// Screws and springs: the part is reduced to its outline in the half-plane of (distance from
// the rotation axis, position along it), and a body of revolution of that outline replaces
// its geometry.

#include <algorithm>
#include <exception>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

using KestMath::Vec2d;
using KestMath::Vec3d;

namespace {

// Turns a part's mesh into a closed 2D outline around its rotation axis and hands that outline to
// the creator, which builds the new body in the target mesh. The axis must be found first, because
// the frame derived from it defines the profile coordinates: x is the distance from the axis and y
// the position along it. Faces are projected into segments, the segments are split and chained
// into loops, and the largest loop is cleaned and simplified. Failures before the creator call
// return false, with the target already compacted.
constexpr double kCos2Degrees = 0.999390827;

// Drops the deleted elements of a mesh that has any, so that new elements follow on densely.
void compact(DequeMesh& mesh) {
  if (mesh.m_deleted_vertices.empty() && mesh.m_deleted_halfedges.empty() &&
      mesh.m_deleted_faces.empty()) {
    return;
  }
  mesh.internal_consolidation(1, 1);
}

// Working state of one replacement. It refers to the caller's part and target and so must not
// outlive the call, while the finder and creator are owned and freed with it. The frame has to be
// filled before build_radial_profile runs.
struct ScrewSpringReplacement {
  const KestPart& part;
  DequeMesh& target;
  AxisFrame frame;
  std::vector<Vec2d> profile;
  std::unique_ptr<RotationAxisFinder> finder;
  std::unique_ptr<DequeMeshCreator> creator;

  void build_radial_profile();
};

Vec2d unit_direction(const Point2DPool& pool, const ProfileSegment& s) {
  return (pool.point(s.second) - pool.point(s.first)).normalized();
}

// Every early return leaves the profile empty, which the caller detects by its size.
void ScrewSpringReplacement::build_radial_profile() {
  profile.clear();
  const DequeMesh& mesh = part.mesh;
  KestMath::BoundingBox2D box;
  for (const DequeVertex& v : mesh.m_vertices) {
    box.extend(to_profile_points({v.position}, frame)[0]);
  }
  // The grid starts at x = 0 rather than at the smallest distance found, so that it includes the
  // axis, onto which points are moved below.
  GridAccelerator2D pool(Vec2d(0.0, box.ymin), Vec2d(box.xmax, box.ymax),
                         static_cast<double>(0.01f));
  std::vector<ProfileSegment> segments;
  for (const DequeFace& face : mesh.m_faces) project_face_to_profile(face, frame, pool, segments);

  // The points nearest the axis at the lowest and the highest level are joined along it.
  int64_t lowest = -1;
  int64_t highest = -1;
  for (const ProfileSegment& s : segments) {
    for (uint32_t index : {s.first, s.second}) {
      const Vec2d p = pool.point(index);
      // The negated comparison also skips a point whose x is not a number.
      if (!(std::fabs(p.x) <= 0.05)) continue;
      if (lowest < 0 || p.y < pool.point(static_cast<uint32_t>(lowest)).y) lowest = index;
      if (highest < 0 || p.y > pool.point(static_cast<uint32_t>(highest)).y) highest = index;
    }
  }
  // The first point close to the axis sets both indices, so either both are known or neither is. A
  // hollow part with no point within 0.05 of the axis gets no joining segment and must close by
  // its own outline.
  if (lowest >= 0 && highest >= 0) {
    const auto lo = static_cast<uint32_t>(lowest);
    const auto hi = static_cast<uint32_t>(highest);
    segments.emplace_back(lo, hi);
    // Moving the two ends exactly onto the axis lets the outline close there: (0.03,0) and
    // (0.02,12) become (0,0) and (0,12).
    pool.set_point(lo, Vec2d(0.0, pool.point(lo).y));
    pool.set_point(hi, Vec2d(0.0, pool.point(hi).y));
  }

  std::vector<ProfileSegment> split = segments;
  // Each pass works on the segments left by the one before, and the limit of six bounds the work
  // if the splitting does not settle.
  for (int pass = 0; pass < 6; ++pass) {
    if (!split_profile_segments(pool, split)) break;
  }
  const std::vector<std::vector<ProfileSegment>> loops =
      extract_profile_loops(pool.points(), split);
  if (loops.empty()) return;

  // The loop with the longest bounding box diagonal is taken as the outline: 10 by 40 gives about
  // 41.2 and beats a 3 by 4 loop with 5. If all loops are too short, the choice stays at 0 and the
  // size test below returns.
  std::size_t choice = 0;
  double best_diagonal = 0.0;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (loops[l].size() < 3) continue;
    KestMath::BoundingBox2D loop_box;
    for (const ProfileSegment& s : loops[l]) loop_box.extend(pool.point(s.first));
    const double diagonal =
        Vec2d(loop_box.xmax - loop_box.xmin, loop_box.ymax - loop_box.ymin).length();
    if (diagonal > best_diagonal) {
      best_diagonal = diagonal;
      choice = l;
    }
  }
  std::vector<ProfileSegment> loop = loops[choice];
  if (loop.size() < 3 || loop.back().second != loop.front().first) return;

  // Segments running on within 2 degrees become one.
  std::size_t i = 0;
  // For i = 0 the predecessor is the last segment, so the seam of the loop is merged too. After a
  // merge i stays put, and the next segment is compared with the lengthened one. A bend of 1
  // degree (cosine 0.99985) merges; one of 3 degrees (0.99863) stays.
  while (i < loop.size() && loop.size() > 1) {
    ProfileSegment& pred = loop[i == 0 ? loop.size() - 1 : i - 1];
    if (pred.second == loop[i].first &&
        Vec2d::dot(unit_direction(pool, pred), unit_direction(pool, loop[i])) > kCos2Degrees) {
      pred.second = loop[i].second;
      loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // A step straight back (A -> B -> A) loses both segments.
  bool removed = true;
  // The scan restarts after each removal because indices shift and a new step back may appear:
  // A-B, B-C, C-B, B-A first loses the middle pair, then the outer one.
  while (removed && !loop.empty()) {
    removed = false;
    for (std::size_t j = 0; j < loop.size(); ++j) {
      const std::size_t p = j == 0 ? loop.size() - 1 : j - 1;
      if (loop[j].second != loop[p].first) continue;
      if (p == j) {
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        // The higher index goes first so that the lower one still points at its segment.
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(std::max(j, p)));
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(std::min(j, p)));
      }
      removed = true;
      break;
    }
  }
  // Start points are enough, since in a closed loop each end is the next segment's start.
  for (const ProfileSegment& s : loop) profile.push_back(pool.point(s.first));
}

}  // namespace

// Both the finder and the creator must be non-null, as they are used without a test. The outline
// is read from part.mesh, and the new body goes to target under the part's id.
bool replace_screw_or_spring_geometry(const KestPart& part, DequeMesh& target,
                                      std::unique_ptr<RotationAxisFinder> finder,
                                      std::unique_ptr<DequeMeshCreator> creator) {
  compact(target);
  ScrewSpringReplacement state{
      part, target, AxisFrame{}, {}, std::move(finder), std::move(creator)};
  RotationAxis axis;
  try {
    axis = state.finder->find(part.mesh);
  } catch (const std::exception&) {
    // A failed ray scene: no axis, the caller keeps the part's own geometry.
    return false;
  }
  if (!axis.found) return false;
  state.frame.origin = axis.point;
  state.frame.axis = axis.direction;
  state.frame.u = KestMath::rotation_axis(axis.direction, Vec3d(1, 0, 0));
  state.frame.v = Vec3d::cross(axis.direction, state.frame.u).normalized();
  // Fewer than four vertices cannot enclose a volume.
  if (part.mesh.m_vertices.size() < 4) return false;
  state.build_radial_profile();
  if (state.profile.size() < 2) return false;
  simplify_profile(state.profile, 0.1f, 10);
  return state.creator->create_body_of_revolution(state.profile, state.frame.origin,
                                                  state.frame.axis, state.frame.u, state.frame.v,
                                                  part.id, target);
}

}  // namespace KestGeometry

// Straight jumps through air from a settled conductor's cylinder faces: onto planes beside the
// cylinder, onto conductor corners in front of it and onto free edges near it; and the drops
// and vertex bridges that end on another conductor.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

constexpr double kTwoPi = 6.283185307179586;

Vec3 unit(const Vec3& v) {
  Vec3 u = v;
  u.normalize_safe();
  return u;
}

// Visits the outer-loop half-edges of a face.
template <class Visit>
void for_loop(const kest_Face& f, Visit&& visit) {
  const kest_Halfedge* h = f.halfedge;
  int steps = 0;
  do {
    // The null test sits inside the loop, so a face without a half-edge visits nothing and a
    // broken chain just ends the walk. The step limit bounds a chain that never returns to its
    // start.
    if (h == nullptr) return;
    visit(*h);
    h = h->next;
  } while (h != f.halfedge && ++steps < KestGeometry::kCompactLoopStepLimit);
}

// Some outer-loop vertex of `a` lies more than 0.001 in front of b's plane (through b's
// centroid).
bool reaches_in_front(const kest_Face& a, const CreepageFace& b) {
  bool found = false;
  for_loop(a, [&](const kest_Halfedge& h) {
    if (Vec3::dot(h.origin->position - b.centroid(), b.normal()) > 0.001) found = true;
  });
  return found;
}

// The foot of p on the line through o along unit a.
Vec3 axis_foot(const Vec3& p, const Vec3& o, const Vec3& a) {
  // `a` must have unit length, because the dot product is used directly as a distance along the
  // line. With o at the origin, a = (0,0,1) and p = (3,4,7), the dot product is 7 and the foot is
  // (0,0,7).
  return o + a * Vec3::dot(p - o, a);
}

}  // namespace

// Returns the surface record when both the face and the record say cylinder, and null otherwise.
// cylinder_gap_bridges and bridge_face_pair dereference the result without a test, so a face has
// to pass this check before it is handed to them.
const KestGeometry::BrepSurfaceData* CreepageImpl::cylinder_surface(const kest_Face& face) const {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (face.type != KestGeometry::Cylinder || face.surface < 0 ||
      static_cast<std::size_t>(face.surface) >= mesh.m_surfaces.size()) {
    return nullptr;
  }
  const KestGeometry::BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(face.surface)];
  return s.type == KestGeometry::Cylinder ? &s : nullptr;
}

void CreepageImpl::cylinder_gap_bridges_of(int entity, double distance) {
  // The negated comparison also turns away a NaN groove width. Without a usable width or a built
  // voxel grid there is nothing to search.
  if (!(m_parameters.groove_width >= 1e-20) || !m_voxel_grid.built()) return;
  // Shared by all faces of the entity, so a cylinder split into several facets is matched against
  // a given plane once rather than once per facet.
  std::set<std::pair<int, int>> pairs;
  for (const int id : conductive_faces_of(entity)) {
    if (cancelled()) return;
    if (id < 0 || static_cast<std::size_t>(id) >= m_state.mesh().m_faces.size()) continue;
    CreepageFace& face = m_state.face(id);
    if (cylinder_surface(*face.face()) != nullptr) cylinder_gap_bridges(face, distance, pairs);
  }
}

// Precondition: cylinder_surface(face) is not null. The candidates come from one voxel query and
// are handled in two passes: faces go to bridge_face_pair, then edges become either a direct
// arrival at a conductor corner or a set of seeds on a free edge.
void CreepageImpl::cylinder_gap_bridges(CreepageFace& face, double distance,
                                        std::set<std::pair<int, int>>& pairs) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double s = m_parameters.groove_width;
  const double maximum = m_parameters.maximum_distance;
  const kest_Face& mf = *face.face();
  const KestGeometry::BrepSurfaceData& cyl = *cylinder_surface(mf);
  const Vec3 axis = unit(cyl.axis);
  const Vec3& n = face.normal();
  const std::uint32_t kf = face_class(mf.id);
  const VoxelQueryResult near = m_voxel_grid.query_box(face.bounding_box(), s);
  // Planes (and other faces) facing the cylinder.
  for (const std::vector<std::int32_t>* list : {&near.conductive_faces, &near.other_faces}) {
    for (const int id : *list) {
      if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
      const kest_Face& g = mesh.m_faces[static_cast<std::size_t>(id)];
      // The key is a pair of surface indices, not face indices. bridge_face_pair records it only
      // for planar targets, so a curved target comes through here again for later facets.
      if (pairs.count({mf.surface, g.surface}) != 0) continue;
      if (g.id == mf.id || g.has_partner() || g.surface == mf.surface) continue;
      CreepageFace& other = m_state.face(id);
      // Facets with parallel or opposite normals are skipped without recording the pair, so
      // another facet of the same cylinder can still take it up. Both faces must also reach in
      // front of each other, otherwise no air lies between their front sides.
      if (std::fabs(Vec3::dot(n, other.normal())) > 0.99999999 || !reaches_in_front(mf, other) ||
          !reaches_in_front(g, face)) {
        continue;
      }
      bridge_face_pair(face, other, distance, pairs);
    }
  }
  // Edges near the cylinder, except those on it and on the surfaces next to it.
  std::set<int> beside;
  for_loop(mf, [&](const kest_Halfedge& h) {
    if (h.twin != nullptr) beside.insert(h.twin->face->surface);
  });
  const Vec3 base = mf.first_vertex_position();
  for (const std::vector<std::int32_t>* list : {&near.conductive_edges, &near.other_edges}) {
    for (const int id : *list) {
      if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
      CreepageEdge& edge = m_state.edge(id);
      const kest_Halfedge& h = *edge.half_edge();
      const kest_Face& f1 = *h.face;
      const kest_Face& f2 = *h.twin->face;
      if (beside.count(f1.surface) != 0 || beside.count(f2.surface) != 0) continue;
      // The budget passed here is what remains after the distance already spent. Edges of the
      // current entity are dropped too, since a jump back onto the same conductor gains nothing.
      if (!m_state.segment_near_reachable_entity(edge.start(), edge.end_point(),
                                                 maximum - distance, maximum) ||
          f1.net_index() == m_current_entity || !m_domain->intersects_edge(h)) {
        continue;
      }
      // At least one end of the edge must lie in front of the facet's plane, which is taken
      // through the facet's first vertex.
      if (!m_state.edge_passes_direction(edge, n) ||
          !(Vec3::dot(edge.start() - base, n) > 0.0 || Vec3::dot(edge.end_point() - base, n) > 0.0)) {
        continue;
      }
      const std::uint32_t ke = halfedge_class(h.id);
      const Vec3& e = edge.direction();
      const int net = f1.net_index();
      if (net >= 0) {
        // A conductor corner in front of the cylinder: dropped onto straight.
        const double along = Vec3::dot(e, n);
        // Picks the end of the edge nearer to the facet's plane. With along = -0.5 the edge
        // descends towards the facet, so its end vertex is taken; with 0.5 it rises, so its start
        // is taken. Between -0.01 and 0.01 neither end is clearly nearer and the edge is skipped.
        const KestGeometry::kest_Vertex* w =
            along < -0.01 ? h.next->origin : (along > 0.01 ? h.origin : nullptr);
        // A total face angle below a full turn is required of the corner; flat and saddle-like
        // vertices are left out.
        if (w == nullptr || !(m_state.vertex(w->id).total_angle() < kTwoPi)) continue;
        if (w == h.next->origin && !m_state.near_reachable_entity(w->position, maximum - distance,
                                                                  m_parameters.creepage_error)) {
          continue;
        }
        // The corner is first projected onto the flat facet, then moved radially from the axis to
        // the exact radius. The gap is thus measured to the true cylinder and not to the facet
        // that approximates it.
        const Vec3 q0 = w->position - n * Vec3::dot(w->position - face.centroid(), n);
        const Vec3 a = axis_foot(q0, cyl.origin, axis);
        const Vec3 c = a + unit(q0 - a) * cyl.radius;
        const double g = (w->position - c).length();
        if (!(g >= 0.0 && g <= s)) continue;
        // A ray from the corner back along the facet's normal must meet this very facet. That
        // rejects corners hidden by another face and corners that stand over a neighbouring facet.
        // The extra 0.1 of range allows for the facet not coinciding with the true cylinder.
        const std::optional<RayHit> hit = m_scene->intersect(
            w->position - n * 1e-10, n * -1.0, 0.001f, static_cast<float>(g + 0.1));
        if (!hit || hit->face != mf.id || segment_in_body(c, w->position)) continue;
        // The anchor has no predecessor, so the path begins on the cylinder, while the distance
        // spent so far is carried in the sum. Only the air gap g is scaled by the pair factor.
        register_arrival(net, distance + g * pair_factor(kf, ke),
                         m_state.path_points().make_anchor(SurfacePoint::on_face(mesh, mf.id, c),
                                                           nullptr),
                         SurfacePoint::at_vertex(mesh, w->id), nullptr);
        continue;
      }
      // The first face has no net at this point. If the second has one, the edge borders a
      // conductor and is not a free edge.
      if (f2.net_index() >= 0) continue;
      cylinder_to_free_edge(face, cyl, edge, distance);
    }
  }
}

// Samples the edge, finds for each sample the cylinder point in the same plane across the axis,
// and seeds a front on both faces of the edge where the straight jump is short enough and
// unobstructed.
void CreepageImpl::cylinder_to_free_edge(const CreepageFace& face,
                                         const KestGeometry::BrepSurfaceData& cyl,
                                         CreepageEdge& edge, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double s = m_parameters.groove_width;
  const double maximum = m_parameters.maximum_distance;
  const kest_Face& mf = *face.face();
  const Vec3 axis = unit(cyl.axis);
  const Vec3& n = face.normal();
  const kest_Halfedge& h = *edge.half_edge();
  const Vec3& e = edge.direction();
  const double length = edge.length();
  if (!(length > 0.0)) return;
  // Chooses one of ten step entries from radius plus distance, relative to the maximum. With
  // radius 2, distance 3 and maximum 20 the value is 2.5, so band 2. The clamp keeps the index
  // within 0 to 9 when the sum exceeds the maximum.
  int band = maximum > 1e-10 ? static_cast<int>((cyl.radius + distance) * 10.0 / maximum) : 9;
  band = std::clamp(band, 0, 9);
  // Used here as a length along the edge, as the division by `length` below shows. A step of zero
  // or less would make the sample count meaningless.
  const double step = m_parameters.fan_angle_steps[static_cast<std::size_t>(band)];
  if (!(step > 0.0)) return;
  const double count = std::min(1e5, std::ceil(length / step));
  // Samples close to both ends are added by hand, since the regular ones start at 0 and stop short
  // of 1. With length 1 and step 0.3 the count is 4, giving 0, 0.3, 0.6 and 0.9 besides 0.001 and
  // 0.999.
  std::vector<double> fractions{0.001};
  for (int i = 0; i < static_cast<int>(count); ++i) fractions.push_back(i * step / length);
  fractions.push_back(0.999);
  const double f = pair_factor(face_class(mf.id), halfedge_class(h.id));
  for (const double t : fractions) {
    const Vec3 z = edge.point_at_parameter(t);
    if (!m_domain->contains_point(z)) continue;
    const Vec3 a = axis_foot(z, cyl.origin, axis);
    Vec3 w = unit(z - a);
    // The radial direction is turned to the facet's front side, so that the point c computed from
    // it lies on the facet's side of the cylinder whichever side of the axis the sample is on.
    if (Vec3::dot(w, n) < 0.0) w = w * -1.0;
    // `reversed` marks a cylinder whose front faces away from the axis, so c lies along w.
    // Otherwise the front faces the axis and c lies opposite to w.
    const Vec3 c = cyl.reversed ? a + w * cyl.radius : a - w * cyl.radius;
    Vec3 l = z - c;
    const double len = l.length();
    // Below 0.001 the two points practically touch and the direction between them is unreliable.
    // The upper limit is the groove width with a small rounding allowance.
    if (!(len >= 0.001 && len <= s + 1e-10)) continue;
    l = l * (1.0 / len);
    const Vec3 foot = axis_foot(c, cyl.origin, axis);
    // The normal of the true cylinder at c. A jump that would leave c against it starts into the
    // conductor and is dropped.
    const Vec3 out = cyl.reversed ? unit(c - foot) : unit(foot - c);
    if (Vec3::dot(out, l) < 0.0) continue;
    // Cast from the edge back to the cylinder, starting slightly off the edge so that its own
    // faces do not block the ray. The first hit must be this facet.
    const std::optional<RayHit> hit =
        m_scene->intersect(z - l * 1e-5, l * -1.0, 0.001f, static_cast<float>(len + 0.1));
    if (!hit || hit->face != mf.id || segment_in_body(c, z)) continue;
    const PathPoint* path =
        m_state.path_points().make_anchor(SurfacePoint::on_face(mesh, mf.id, c), nullptr);
    const double reached = distance + len * f;
    const double along = Vec3::dot(l, e);
    const auto seed = [&](const kest_Halfedge& side, const Vec3& side_normal, const Vec3& dir,
                          double fraction, double cosine) {
      // Entered from behind the face's plane, or into the face.
      if (!(Vec3::dot(c - z, side_normal) < -0.001 ||
            Vec3::dot(l, Vec3::cross(side_normal, dir)) > 0.0)) {
        return;
      }
      // Jumps that use more than nine tenths of the groove also queue an event with the width left
      // over: s = 2 and len = 1.9 leave 0.1. Jumps square to the edge, or edges nearly parallel to
      // the axis, queue none.
      if (len > 0.9 * s && std::fabs(along) > 0.0 && std::fabs(Vec3::dot(axis, e)) < 0.9) {
        m_state.events().push_kind3(
            element_key(side.id, path->anchor_primitive(), static_cast<std::uint8_t>(cosine > 0.0)),
            reached, s - len, l, fraction, z, path, side.id, m_parameters, 0);
      }
      m_state.offer_front_arrival(CreepageFront::from_edge_point(m_state.edge(side.id), z, cosine),
                                  reached, path, m_parameters, m_garbage_collector.get());
    };
    // The twin runs the other way, so its direction and cosine change sign and its fraction is
    // counted from the other end: 0.3 here is 0.7 there.
    seed(h, h.face->normal, e, t, along);
    seed(*h.twin, h.twin->face->normal, e * -1.0, 1.0 - t, -along);
  }
}

void CreepageImpl::bridge_face_pair(CreepageFace& face, CreepageFace& other, double distance,
                                    std::set<std::pair<int, int>>& pairs) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const kest_Face& mf = *face.face();
  const kest_Face& g = *other.face();
  const KestGeometry::BrepSurfaceData& cyl = *cylinder_surface(mf);
  const Vec3 axis = unit(cyl.axis);
  const double s = m_parameters.groove_width;
  const double height = Vec3::dot(cyl.origin - other.centroid(), other.normal());
  // The bridge needs a cylinder facing outwards, an axis nearly parallel to the plane, and a clear
  // gap below the groove width. With axis height 5 and radius 3 the gap is 2, which passes for a
  // groove of 2.5.
  if (cyl.reversed && std::fabs(Vec3::dot(axis, other.normal())) <= 0.01 && height > 1e-10 &&
      height - cyl.radius < s - 1e-5) {
    // The cylinder's extent along its axis.
    double c0 = std::numeric_limits<double>::infinity();
    double c1 = -c0;
    // The extent is gathered from all facets of the surface, not just the current one, because a
    // planar pair is visited once for the whole cylinder.
    for (const int id : cyl.faces) {
      if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
      for_loop(mesh.m_faces[static_cast<std::size_t>(id)], [&](const kest_Halfedge& h) {
        const double x = Vec3::dot(h.origin->position - cyl.origin, axis);
        c0 = std::min(c0, x);
        c1 = std::max(c1, x);
      });
    }
    if (c1 > c0 && m_parameters.creepage_error > 0.0) {
      // Stations are at most 0.3 of the creepage error apart unless the cap of 1e5 applies. An
      // extent of 1 with an error of 1 gives 4 intervals of 0.25, hence stations at 0.25, 0.5 and
      // 0.75; the ends themselves are left out.
      const double count = std::min(1e5, std::ceil((c1 - c0) / (0.3 * m_parameters.creepage_error)));
      const double delta = (c1 - c0) / count;
      for (double x = c0 + delta; x < c1; x += delta) {
        const Vec3 q = cyl.origin + axis * x;
        // On an insulating face the front continues from wherever it lands, so each station
        // launches its own. On a conductor the path ends, so the first successful drop stops the
        // walk.
        if (g.net_index() < 0) {
          bridge_cylinder_to_face(q, cyl, distance, other);
        } else if (surface_drop_bridge(q, cyl.radius, mf.surface, distance, other)) {
          break;
        }
      }
    }
  }
  // Planar pairs are recorded even when nothing was bridged, because the test depends on the plane
  // and not on the facet. A curved target is tested with the facet's own centroid and normal, so
  // it must stay open for its other facets.
  if (g.type == KestGeometry::Plane) pairs.insert({mf.surface, g.surface});
}

// Finds the two points of the face that are exactly one groove width from the cylinder, one on
// each side of the axis. The point q lies on the axis, so the slanted line from q has length s
// plus radius. For s = 2, radius 3 and height 4, k is the root of 25 - 16, which is 3.
void CreepageImpl::bridge_cylinder_to_face(const Vec3& q, const KestGeometry::BrepSurfaceData& cyl,
                                           double distance, const CreepageFace& face) {
  const double s = m_parameters.groove_width;
  const Vec3& m = face.normal();
  const double height = Vec3::dot(q - face.centroid(), m);
  if (height < 1e-10 || height - cyl.radius > s + 1e-5) return;
  const Vec3 foot = q - m * height;
  const double rr = (s + cyl.radius) * (s + cyl.radius) - height * height;
  // The height test allows a tolerance of 1e-5, so the difference can come out slightly negative
  // just at the limit.
  if (rr < 0.0) return;
  const double k = std::sqrt(rr);
  const Vec3 u = unit(Vec3::cross(m, unit(cyl.axis)));
  for (const double sign : {1.0, -1.0}) {
    const Vec3 t = foot + u * (sign * k);
    if (face.contains_point(t)) land_from_cylinder(q, t, u * sign, cyl, distance, face);
  }
}

// Checks and launches one landing. The line from q to t crosses the cylinder at c, and u is the
// direction in which the front then runs on across the face.
void CreepageImpl::land_from_cylinder(const Vec3& q, const Vec3& t, const Vec3& u,
                                      const KestGeometry::BrepSurfaceData& cyl, double distance,
                                      const CreepageFace& face) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3 d = unit(t - q);
  const Vec3 c = q + d * cyl.radius;
  const std::optional<RayHit> hit =
      m_scene->intersect(t - d * 1e-4, d * -1.0, 0.001f,
                         static_cast<float>(m_parameters.groove_width + 0.1));
  if (!hit || hit->face < 0 || static_cast<std::size_t>(hit->face) >= mesh.m_faces.size()) return;
  const kest_Face& on = mesh.m_faces[static_cast<std::size_t>(hit->face)];
  // Compares addresses, so `cyl` must refer to the element in the mesh's own surface table; a copy
  // would fail here. Any facet of that surface is accepted as the take-off.
  if (on.surface < 0 || &mesh.m_surfaces[static_cast<std::size_t>(on.surface)] != &cyl) return;
  const PathPoint* path =
      m_state.path_points().make_anchor(SurfacePoint::on_face(mesh, on.id, c), nullptr);
  // The full groove width is charged because t was placed so that the distance from c to t equals
  // it.
  m_state.events().push_launch(
      CreepageFront::from_face_point(*face.face(), t, u),
      distance + m_parameters.groove_width * pair_factor(face_class(face.face()->id),
                                                         face_class(on.id)),
      path);
}

// Gives the direction from p to the face, the point met there and the distance. For a plane the
// distance is signed, negative when p is behind it, and callers have to reject that case
// themselves.
std::optional<CreepageImpl::SurfaceFoot> CreepageImpl::surface_foot(const CreepageFace& face,
                                                      const Vec3& p) const {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const kest_Face& f = *face.face();
  if (f.type == KestGeometry::Cylinder && f.surface >= 0 &&
      static_cast<std::size_t>(f.surface) < mesh.m_surfaces.size()) {
    const KestGeometry::BrepSurfaceData& cyl = mesh.m_surfaces[static_cast<std::size_t>(f.surface)];
    const Vec3 a = axis_foot(p, cyl.origin, unit(cyl.axis));
    const double b0 = (a - p).length();
    const Vec3 u = unit(a - p);
    double gap = 0.0;
    if (cyl.reversed) {
      // A point inside or on an outward-facing cylinder has no foot. Outside it the radius is
      // taken off: 5 from the axis with radius 2 leaves a gap of 3.
      if (cyl.radius >= b0) return std::nullopt;
      gap = b0 - cyl.radius;
    } else {
      gap = b0 + cyl.radius;
    }
    return SurfaceFoot{u, p + u * gap, gap};
  }
  const double h = Vec3::dot(p - face.centroid(), face.normal());
  return SurfaceFoot{face.normal() * -1.0, p - face.normal() * h, h};
}

// Drops from p straight onto the target and registers an arrival at its net. `covered` is the part
// of the drop that lies inside the source body, such as the radius when p is on a cylinder's axis.
// A foot 5 away with 3 covered leaves an air gap of 2. Returns true only once the arrival is
// registered, which the caller uses to stop.
bool CreepageImpl::surface_drop_bridge(const Vec3& p, double covered, int surface,
                                       double distance, const CreepageFace& target) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const std::optional<SurfaceFoot> foot = surface_foot(target, p);
  if (!foot) return false;
  const double gap = foot->distance - covered;
  if (gap < 1e-10 || gap > m_parameters.groove_width + 1e-5 || !target.contains_point(foot->foot)) {
    return false;
  }
  // The ray runs from the target back towards p and must first meet the given source surface, so
  // that nothing else lies in the gap.
  const std::optional<RayHit> hit =
      m_scene->intersect(foot->foot - foot->direction * 1e-4, foot->direction * -1.0, 0.001f,
                         static_cast<float>(m_parameters.groove_width + 0.1));
  if (!hit || hit->face < 0 || static_cast<std::size_t>(hit->face) >= mesh.m_faces.size() ||
      mesh.m_faces[static_cast<std::size_t>(hit->face)].surface != surface) {
    return false;
  }
  const int net = target.face()->net_index();
  const PathPoint* path = m_state.path_points().make_anchor(
      SurfacePoint::on_face(mesh, hit->face, p + foot->direction * covered), nullptr);
  register_arrival(net, distance + gap * pair_factor(face_class(hit->face),
                                                     face_class(target.face()->id)),
                   path, SurfacePoint::on_face(mesh, target.face()->id, foot->foot), nullptr);
  return true;
}

// Joins two vertices directly through air. The jump must be no longer than the groove, point to
// the front side at both ends, be unoccluded and not pass through a body.
void CreepageImpl::vertex_bridge(int from, int to, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  CreepageVertex& near = m_state.vertex(from);
  CreepageVertex& far = m_state.vertex(to);
  if (!m_domain->contains_point(far.position())) return;
  Vec3 v = far.position() - near.position();
  const double c = v.length();
  // Rejecting a zero length first keeps the division below valid for coinciding vertices.
  if (!(c > 0.0) || c > m_parameters.groove_width) return;
  v = v * (1.0 / c);
  if (far.direction_polygon().contains_direction(v * -1.0, 0.001) != FacePolygon::kInFront ||
      near.direction_polygon().contains_direction(v, 0.001) != FacePolygon::kInFront ||
      m_scene->occluded(near.position(), v, c, 0.01) ||
      segment_in_body(near.position(), far.position())) {
    return;
  }
  const PathPoint* path =
      m_state.path_points().make_anchor(SurfacePoint::at_vertex(mesh, from), nullptr);
  const double d = distance + c * pair_factor(vertex_class(from), vertex_class(to));
  // Several nets can meet at the far vertex; each gets its own arrival at the same distance.
  const std::vector<int> nets = far.adjacent_nets();
  for (const int net : nets) {
    register_arrival(net, d, path, SurfacePoint::at_vertex(mesh, to), nullptr);
  }
}

}  // namespace KestElectrics

// The pre-computation of virtual nets: the shortest visible connections of point nets to the
// faces and edges of conductors and to the virtual nets of other entities, of conductors to
// plane nets and of conductors to surface covers and objects, recorded in the pair table under
// the same rules as the conductor-to-conductor connections.
#include <omp.h>

#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"
#include "foundation/math/SpinLock.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

// A pair is out of play when it has no record (negative index), when its distance still equals
// kLargestDistance, or when its lower bound is kLargestDistance. Passing this test also guarantees
// that a record exists, which the precomputation_of lookups further down rely on.
bool ClearanceImpl::pairSkipped(std::uint32_t a, std::uint32_t b) const {
  const int index = m_graph.ConductorPrecomputationsIndices[a][b];
  if (index < 0) return true;
  const ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
  return r.distance == kLargestDistance || r.minimum_distance_to_consider == kLargestDistance;
}

// Scans until the first match, so the passes can return before they allocate locks or query voxels
// when the configuration holds no net of the type they handle.
bool ClearanceImpl::anyVirtualNetOfType(VirtualNetType type) const {
  const std::uint32_t n = config->entity_count();
  for (std::uint32_t i = 0; i < n; ++i) {
    const ElectricEntity& entity = config->entity(i);
    if (!entity.has_virtual_nets()) continue;
    for (const ElectricNetVirtualNet& net : entity.virtual_nets()) {
      if (net.type == type) return true;
    }
  }
  return false;
}

// Merges one candidate connection into the record of the pair. The caller may pass the two
// entities in either order. A pair without a record is silently ignored. All reads and writes of
// the record here happen under the lock of that record, because several threads can reach the same
// pair.
void ClearanceImpl::recordCandidate(std::vector<KestUtil::SpinLock>& locks, std::uint32_t a,
                                    const Vec3& pa, EncodedPrimitive ea, std::uint32_t b,
                                    const Vec3& pb, EncodedPrimitive eb, double c, bool blocked,
                                    bool secondaries) {
  const int index = m_graph.ConductorPrecomputationsIndices[a][b];
  if (index < 0) return;
  ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
  // The record stores its ends in ascending entity order, whatever the call order. With a = 7 and
  // b = 3, pb and eb become the first point and element, and pa and ea the second.
  const bool aFirst = a < b;
  const Vec3& first = aFirst ? pa : pb;
  const Vec3& second = aFirst ? pb : pa;
  const EncodedPrimitive fe = aFirst ? ea : eb;
  const EncodedPrimitive se = aFirst ? eb : ea;
  KestUtil::SpinLock& lock = locks[std::size_t(index)];
  lock.lock();
  // This minimum ignores visibility, so a blocked candidate can still lower it. The statistics
  // call sits under the same lock so that the path it reports belongs to the minimum just stored.
  if (c < r.unobstructed_minimum) {
    r.unobstructed_minimum = c;
    debugModules.statistics().conductorConnection(std::size_t(index), PathSegment(first, second, fe, se));
  }
  if (!blocked) {
    // An unblocked candidate is kept here even when it is not the shortest. With a stored distance
    // of 2.0, a candidate of 3.5 is appended to the secondaries while the distance and its end
    // points stay unchanged.
    if (secondaries && keeps_secondary()) r.secondaries.push_back({c, first, second, fe, se});
    if (c < r.distance) {
      r.distance = c;
      r.first_point = first;
      r.second_point = second;
      r.first_element = fe;
      r.second_element = se;
    }
  }
  lock.unlock();
}

// Drops the perpendicular from p onto the face and records it if the foot lies on the face and
// inside the domain. D must be the signed distance of p from the plane of F, as both callers
// compute it.
void ClearanceImpl::recordFaceCandidate(std::vector<KestUtil::SpinLock>& locks,
                                        const ElectricNetVirtualNet& net, std::uint32_t a,
                                        const Vec3& p, EncodedPrimitive ea, std::uint32_t b,
                                        const kest_Face& F, double D) {
  // With normal (0,0,1), the plane at z = 2 and p at z = 5, D is 3 and the foot q lands at z = 2.
  Vec3 q = p - F.normal * D;
  if (!scene.is_on_surface(q, F, D)) return;
  // Visibility is tested with the foot on the flat mesh face, before q is moved to the cylinder
  // below. Swapping the two steps would hand the test a point that may lie off the face F.
  const bool blocked = lineOfSight.blocked_virtual_net_face(net, p, F, q);
  const EncodedPrimitive x = face_primitive(mesh, F.id);
  // A face that belongs to a cylinder only approximates it, so the end point and the length are
  // corrected to the real surface. The caller's range test has used the flat distance by then.
  if (const std::optional<int> c = cylinderOfPrimitive(x)) {
    q = closest_point_on_cylinder(q, mesh.m_surfaces[std::size_t(*c)]);
    D = (p - q).length();
  }
  if (!domain.contains_point(q)) return;
  recordCandidate(locks, a, p, ea, b, q, x, D, blocked, true);
}

// Records a connection from p to the closest point q on a conductor edge. The element eb tells
// whether q is an end vertex or lies inside the edge, which decides both the visibility test and
// the cylinder correction. The point q comes by value because it may be moved here.
void ClearanceImpl::recordEdgeCandidate(std::vector<KestUtil::SpinLock>& locks,
                                        const ElectricNetVirtualNet& net, std::uint32_t a,
                                        const Vec3& p, EncodedPrimitive ea, std::uint32_t b,
                                        const kest_Halfedge& E, Vec3 q, EncodedPrimitive eb, double D,
                                        bool secondaries) {
  const DecodedPrimitive kind = primitive_kind_of_mesh(eb, mesh);
  const bool blocked = kind.kind == PrimitiveKind::Vertex
                           ? lineOfSight.blocked_virtual_net_vertex(net, p, mesh.m_vertices[kind.index])
                           : lineOfSight.blocked_virtual_net_edge(net, p, E, q);
  // Only a point inside the edge is moved to the cylinder. A vertex keeps its position and the
  // distance passed in.
  if (kind.kind == PrimitiveKind::Edge) {
    if (const std::optional<int> c = cylinderOfEdge(E)) {
      q = closest_point_on_cylinder(q, mesh.m_surfaces[std::size_t(*c)]);
      D = (p - q).length();
    }
  }
  if (!domain.contains_point(q)) return;
  recordCandidate(locks, a, p, ea, b, q, eb, D, blocked, secondaries);
}

// Connects point nets to conductor faces and edges. For each point net of an entity selected for
// precomputation, the voxels supply the elements around the point, a range test on the pair record
// thins them out, and the record helpers do the visibility and domain checks.
void ClearanceImpl::precompute_virtual_net_to_conductor() {
  const std::uint32_t n = config->entity_count();
  if (!anyVirtualNetOfType(VirtualNetType::Point)) return;
  // There is one lock per pair record, since threads working on different entities can meet in the
  // same pair. The locks are local to this call, so they give no protection against another pass
  // writing the table at the same time.
  std::vector<KestUtil::SpinLock> locks(m_graph.ConductorPrecomputations.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int ai = 0; ai < int(n); ++ai) {
    const std::uint32_t a = std::uint32_t(ai);
    // Cancellation skips the remaining iterations with continue, because an OpenMP loop may not be
    // left by break or return. The inner loops are ordinary loops and can break.
    if (is_cancelled() || a >= conductorsToPrecompute.size() || !conductorsToPrecompute[a]) continue;
    const ElectricEntity& entity = config->entity(a);
    if (!entity.has_virtual_nets()) continue;
    int k = -1;
    for (const ElectricNetVirtualNet& net : entity.virtual_nets()) {
      // The counter advances before the type test, so k is the position among all nets of the
      // entity. In a list of a plane followed by a point, the point gets k = 1.
      ++k;
      if (is_cancelled()) break;
      if (net.type != VirtualNetType::Point) continue;
      const Vec3 p = point_position(net);
      const EncodedPrimitive va = virtualElementPrimitive(a, k);

      std::set<ConductorElement> faces;
      voxels.collectConductorFacesAroundPoint(faces, p, a, maximumDistance);
      for (const ConductorElement& e : faces) {
        if (is_cancelled()) break;
        const std::uint32_t u = e.conductor;
        if (u >= m_graph.ConductorNodes.size() || e.element >= m_graph.ConductorNodes[u].faces.size()) continue;
        if (pairSkipped(a, u)) continue;
        const kest_Face& F = *m_graph.ConductorNodes[u].faces[e.element];
        const ConductorPrecomputation& r = m_graph.precomputation_of(int(a), int(u));
        // The distance is signed: a point behind the face gives a negative D, which fails the
        // lower bound unless that bound is itself negative.
        const double D = Vec3::dot(F.normal, p) - F.plane_distance();
        if (D < r.minimum_distance_to_consider || D > maximumDistance) continue;
        recordFaceCandidate(locks, net, a, p, va, u, F, D);
      }

      std::set<ConductorElement> edges;
      voxels.collectConductorEdgesAroundPoint(edges, p, a, maximumDistance);
      for (const ConductorElement& e : edges) {
        if (is_cancelled()) break;
        const std::uint32_t u = e.conductor;
        if (u >= m_graph.ConductorNodes.size() || e.element >= m_graph.ConductorNodes[u].edges.size()) continue;
        if (pairSkipped(a, u)) continue;
        const kest_Halfedge* E = m_graph.ConductorNodes[u].edges[e.element].halfedge;
        if (E == nullptr) continue;
        const ConductorPrecomputation& r = m_graph.precomputation_of(int(a), int(u));
        Vec3 q;
        EncodedPrimitive x = kInvalidPrimitive;
        // The kernel returns a squared distance, hence the root before comparing with the range.
        // It also fills q with the closest point and x with the vertex or edge on which that point
        // lies.
        const double D = std::sqrt(point_edge_closest_point(mesh, p, *E, q, &x));
        if (D < r.minimum_distance_to_consider || D > maximumDistance) continue;
        // The final false keeps these edge connections out of the secondaries; they can still
        // become the shortest distance of the pair.
        recordEdgeCandidate(locks, net, a, p, va, u, *E, q, x, D, false);
      }
    }
  }
}

// Connects point nets to the nets of other entities. The outer loop runs over the entity owning
// the point, the inner one over the partners, and both must be selected for precomputation.
void ClearanceImpl::precompute_point_virtual_net_to_virtual_net() {
  const std::uint32_t n = config->entity_count();
  std::vector<KestUtil::SpinLock> locks(m_graph.ConductorPrecomputations.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int bi = 0; bi < int(n); ++bi) {
    const std::uint32_t b = std::uint32_t(bi);
    if (is_cancelled() || b >= conductorsToPrecompute.size() || !conductorsToPrecompute[b]) continue;
    const ElectricEntity& entity = config->entity(b);
    if (!entity.has_virtual_nets()) continue;
    int k = -1;
    for (const ElectricNetVirtualNet& point : entity.virtual_nets()) {
      ++k;
      if (point.type != VirtualNetType::Point) continue;
      for (std::uint32_t i = 0; i < n; ++i) {
        if (is_cancelled()) break;
        if (i == b || i >= conductorsToPrecompute.size() || !conductorsToPrecompute[i]) continue;
        const ElectricEntity& other = config->entity(i);
        if (!other.has_virtual_nets() || pairSkipped(b, i)) continue;
        int l = -1;
        for (const ElectricNetVirtualNet& m : other.virtual_nets()) {
          ++l;
          // Two points would be met from both sides, so only the visit with the smaller id outside
          // is kept: points on entities 2 and 5 are handled at b = 2, i = 5 and skipped at b = 5,
          // i = 2. A point against another net type is met from the point's side alone and must
          // not be skipped.
          if (m.type == VirtualNetType::Point && i < b) continue;
          Vec3 M = kUnsetPoint, N = kUnsetPoint;
          closest_points_to_virtual_net(point, m, M, N);
          // An N left unset means that no closest point was found; without this test a distance to
          // the marker value would be recorded.
          if (N == kUnsetPoint) continue;
          const double c = (N - M).length();
          const bool blocked = lineOfSight.blocked_virtual_net_virtual_net(point, M, m, N);
          recordCandidate(locks, b, M, virtualElementPrimitive(b, k), i, N, virtualElementPrimitive(i, l), c,
                          blocked, false);
        }
      }
    }
  }
}

// Records a contact at x. Both minima are set to zero without a comparison or a visibility test,
// and both end points become x. Later candidates must be strictly shorter to replace it, so none
// with a positive length can, while a further contact overwrites the stored point and elements.
void ClearanceImpl::recordTouching(std::vector<KestUtil::SpinLock>& locks, std::uint32_t a,
                                   EncodedPrimitive ea, std::uint32_t b, EncodedPrimitive eb,
                                   const Vec3& x) {
  const int index = m_graph.ConductorPrecomputationsIndices[a][b];
  if (index < 0) return;
  ConductorPrecomputation& r = m_graph.ConductorPrecomputations[std::size_t(index)];
  const EncodedPrimitive fe = a < b ? ea : eb;
  const EncodedPrimitive se = a < b ? eb : ea;
  KestUtil::SpinLock& lock = locks[std::size_t(index)];
  lock.lock();
  r.unobstructed_minimum = 0.0;
  debugModules.statistics().conductorConnection(std::size_t(index), PathSegment(x, x, fe, se));
  if (keeps_secondary()) r.secondaries.push_back({0.0, x, x, fe, se});
  r.distance = 0.0;
  r.first_point = x;
  r.second_point = x;
  r.first_element = fe;
  r.second_element = se;
  lock.unlock();
}

// Connects plane nets to conductors that carry no virtual nets themselves. Contacts are found in
// both directions, polygon edges through conductor faces and conductor edges through the polygon;
// gaps are measured from polygon edges, polygon corners and conductor vertices.
void ClearanceImpl::precompute_conductor_to_plane_virtual_net() {
  if (!anyVirtualNetOfType(VirtualNetType::Plane)) return;
  std::vector<KestUtil::SpinLock> locks(m_graph.ConductorPrecomputations.size());
  const int count = int(m_graph.ConductorNodes.size());
  // Range test of a candidate against the pair record of (b, u).
  const auto inRange = [&](std::uint32_t b, std::uint32_t u, double c) {
    // The pair must have a record here; the callers ensure this by testing pairSkipped first.
    const ConductorPrecomputation& r = m_graph.precomputation_of(int(b), int(u));
    return r.minimum_distance_to_consider <= c && c <= maximumDistance;
  };
#pragma omp parallel for schedule(dynamic, 1)
  for (int bi = 0; bi < count; ++bi) {
    const std::uint32_t b = std::uint32_t(bi);
    if (is_cancelled() || b >= conductorsToPrecompute.size() || !conductorsToPrecompute[b]) continue;
    const ElectricEntity& entity = config->entity(b);
    if (!entity.has_virtual_nets()) continue;
    int k = -1;
    for (const ElectricNetVirtualNet& plane : entity.virtual_nets()) {
      ++k;
      if (plane.type != VirtualNetType::Plane) continue;
      const EncodedPrimitive vb = virtualElementPrimitive(b, k);
      const std::vector<Vec3>& corners = plane.polygon;
      for (std::uint32_t u = 0; u < std::uint32_t(count); ++u) {
        if (is_cancelled()) break;
        if (u == b || config->entity(u).has_virtual_nets() || pairSkipped(b, u)) continue;
        const ConductorNode& U = m_graph.ConductorNodes[u];
        for (std::size_t c = 0; c < corners.size(); ++c) {
          // The first corner is joined to the last one, which closes the polygon: four corners
          // give the edges 3-0, 0-1, 1-2 and 2-3. The case distinction also keeps the unsigned
          // index from wrapping at zero.
          const Vec3& O = corners[c == 0 ? corners.size() - 1 : c - 1];
          const Vec3& R = corners[c];
          // The polygon edge through a conductor face.
          for (const kest_Face* F : U.faces) {
            if (is_cancelled()) break;
            const double den = Vec3::dot(R - O, F->normal);
            // A polygon edge nearly parallel to the face has no usable crossing, and dividing by
            // such a small value would make t meaningless.
            if (std::abs(den) < 1e-5) continue;
            // The parameter t runs from 0 at O to 1 at R. For O at z = 0, R at z = 4 and a face
            // plane at z = 1 with normal (0,0,1), den is 4 and t is 0.25, so the crossing lies on
            // the edge.
            const double t = Vec3::dot(F->first_vertex_position() - O, F->normal) / den;
            if (t < 0.0 || t > 1.0) continue;
            const Vec3 x = O + (R - O) * t + F->normal * 1e-6;
            if (scene.is_on_surface(x, *F, 0.0)) recordTouching(locks, b, vb, u, face_primitive(mesh, F->id), x);
          }
          // The polygon edge to a conductor edge.
          for (const ConductorEdge& entry : U.edges) {
            if (is_cancelled()) break;
            if (entry.halfedge == nullptr) continue;
            const kest_Halfedge& E = *entry.halfedge;
            Vec3 x, y;
            EncodedPrimitive e = kInvalidPrimitive;
            const double d = segment_edge_closest_points(mesh, O, R, E, x, y, e);
            if (!inRange(b, u, d)) continue;
            // The kernel returns x on the polygon edge and y on the conductor edge, so x goes with
            // the plane net and y with the conductor element e.
            recordEdgeCandidate(locks, plane, b, x, vb, u, E, y, e, d, true);
          }
          // The corner to a conductor face.
          for (const kest_Face* F : U.faces) {
            if (is_cancelled()) break;
            // Taking only R is enough, since every corner is R exactly once while c runs around
            // the polygon.
            const double D = Vec3::dot(F->normal, R) - F->plane_distance();
            if (!inRange(b, u, D)) continue;
            recordFaceCandidate(locks, plane, b, R, vb, u, *F, D);
          }
        }
        // Conductor edges through the plane.
        if (!corners.empty()) {
          for (const ConductorEdge& entry : U.edges) {
            if (is_cancelled()) break;
            // The twin supplies the far end of the edge, so an edge without one cannot be tested.
            if (entry.halfedge == nullptr || entry.halfedge->twin == nullptr) continue;
            const Vec3& e0 = entry.halfedge->origin->position;
            const Vec3& e1 = entry.halfedge->twin->origin->position;
            const double den = Vec3::dot(plane.direction, e1 - e0);
            if (std::abs(den) < 1e-5) continue;
            // Any point of the plane would serve as reference; corners[0] is used, which is why
            // the polygon must not be empty. The crossing is with the unbounded plane, so
            // plane_contains must still confirm that x lies within the net.
            const double t = Vec3::dot(plane.direction, corners[0] - e0) / den;
            if (t < 0.0 || t > 1.0) continue;
            const Vec3 x = e0 + (e1 - e0) * t;
            if (plane_contains(plane, x)) {
              recordTouching(locks, b, vb, u, edge_primitive(mesh, entry.halfedge->id), x);
            }
          }
        }
        // Conductor vertices onto the plane.
        for (const KestGeometry::kest_Vertex* V : U.vertices) {
          if (is_cancelled()) break;
          const Vec3 x = project_to_plane(plane, V->position);
          // This length is unsigned, so vertices on either side of the plane count, unlike the
          // signed face distances above.
          const double c = (x - V->position).length();
          if (!inRange(b, u, c) || !plane_contains(plane, x)) continue;
          const bool blocked = lineOfSight.blocked_virtual_net_vertex(plane, x, *V);
          recordCandidate(locks, b, x, vb, u, V->position, vertex_primitive(mesh, V->id), c, blocked, true);
        }
      }
    }
  }
}

// Connects conductors without virtual nets to surface covers and objects. The loop over conductors
// is serial and the work inside one conductor is parallel, in three stages: edges piercing net
// faces, vertices against net faces, and edges against net edges.
void ClearanceImpl::precompute_conductor_to_object_virtual_net() {
  if (!anyVirtualNetOfType(VirtualNetType::SurfaceCover) && !anyVirtualNetOfType(VirtualNetType::Object)) {
    return;
  }
  std::vector<KestUtil::SpinLock> locks(m_graph.ConductorPrecomputations.size());
  const std::size_t count = m_graph.ConductorNodes.size();
  const auto netOf = [this](std::uint32_t w, std::uint32_t k) -> const ElectricNetVirtualNet& {
    return config->entity(w).virtual_nets().element_at(k);
  };
  const auto inRange = [&](std::uint32_t i, std::uint32_t w, double c) {
    const ConductorPrecomputation& r = m_graph.precomputation_of(int(i), int(w));
    return r.minimum_distance_to_consider <= c && c <= maximumDistance;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    if (is_cancelled()) return;
    if (i >= conductorsToPrecompute.size() || !conductorsToPrecompute[i]) continue;
    if (config->entity(i).has_virtual_nets()) continue;
    const ConductorNode& node = m_graph.ConductorNodes[i];
    const int edgeCount = int(node.edges.size());
    const int vertexCount = int(node.vertices.size());

    // Conductor edges piercing faces of a net: touching where the pierce point, pushed out of
    // the conductor, lies on the pierced face.
#pragma omp parallel for schedule(dynamic, 1)
    for (int ei = 0; ei < edgeCount; ++ei) {
      if (is_cancelled()) continue;
      const kest_Halfedge* E = node.edges[std::size_t(ei)].halfedge;
      // Both adjacent faces are needed for the push direction, and the twin also gives the second
      // end point.
      if (E == nullptr || E->twin == nullptr || E->twin->face == nullptr || E->face == nullptr) continue;
      std::set<ConductorVirtualNetElement> faces;
      voxels.collect_virtual_net_faces_around_conductor_edge(faces, *E, i, maximumDistance);
      const Vec3& e0 = E->origin->position;
      const Vec3& e1 = E->twin->origin->position;
      // The sum of the two face normals points away from both sides of the edge. For a box edge
      // with normals (1,0,0) and (0,1,0) the push is (1e-5, 1e-5, 0).
      const Vec3 push = (E->face->normal + E->twin->face->normal) * 1e-5;
      for (const ConductorVirtualNetElement& e : faces) {
        if (is_cancelled()) break;
        const std::uint32_t a = e.conductor;
        if (a >= count || e.element >= m_graph.ConductorNodes[a].faces.size()) continue;
        const int index = m_graph.ConductorPrecomputationsIndices[i][a];
        if (index < 0) continue;
        const ConductorPrecomputation& P = m_graph.ConductorPrecomputations[std::size_t(index)];
        // Beyond the usual skip conditions, a pair already at distance zero is left out, because
        // another contact could not shorten it.
        if (P.distance == kLargestDistance || P.distance == 0.0 ||
            P.minimum_distance_to_consider == kLargestDistance) {
          continue;
        }
        const kest_Face& G = *m_graph.ConductorNodes[a].faces[e.element];
        const double den = Vec3::dot(G.normal, e1 - e0);
        if (std::abs(den) < 1e-5) continue;
        const double t = Vec3::dot(G.normal, G.first_vertex_position() - e0) / den;
        if (t < 0.0 || t > 1.0) continue;
        const Vec3 x = e0 + (e1 - e0) * t + push;
        if (!domain.contains_point(x)) continue;
        // The range of t only shows that the edge crosses the unbounded plane of G; this query
        // decides whether the point belongs to the face as seen by the net's own ray tracer.
        if (!netOf(a, e.virtualNet).ray_tracer().intersect(x, G, 0.01)) continue;
        recordTouching(locks, i, edge_primitive(mesh, E->id), a, virtualElementPrimitive(a, int(e.virtualNet)), x);
      }
    }
    // Returning is possible here because the parallel loop has ended; inside it, iterations could
    // only be skipped.
    if (is_cancelled()) return;

    // Conductor vertices to the faces of nets in front of them.
#pragma omp parallel for schedule(dynamic, 1)
    for (int vi = 0; vi < vertexCount; ++vi) {
      if (is_cancelled()) continue;
      const KestGeometry::kest_Vertex& V = *node.vertices[std::size_t(vi)];
      if (!domain.contains_point(V.position)) continue;
      std::set<ConductorVirtualNetElement> faces;
      voxels.collect_virtual_net_faces_around_point(faces, V.position, i, maximumDistance);
      for (const ConductorVirtualNetElement& e : faces) {
        if (is_cancelled()) break;
        const std::uint32_t w = e.conductor;
        if (w >= count || e.element >= m_graph.ConductorNodes[w].faces.size()) continue;
        if (pairSkipped(i, w)) continue;
        const kest_Face& G = *m_graph.ConductorNodes[w].faces[e.element];
        const ElectricNetVirtualNet& F = netOf(w, e.virtualNet);
        // A vertex 3 units in front of the face gives t = 3, and subtracting the normal times t
        // below yields its foot y on the face plane. The vertex is the conductor's end of the
        // connection and y the net's end.
        const double t = Vec3::dot(G.normal, V.position) - G.plane_distance();
        if (!inRange(i, w, t)) continue;
        const Vec3 y = V.position - G.normal * t;
        if (!F.ray_tracer().intersect(y, G, 0.01)) continue;
        const bool blocked = lineOfSight.blocked_vertex_virtual_net(V, F, y);
        if (!domain.contains_point(y)) continue;
        recordCandidate(locks, i, V.position, vertex_primitive(mesh, V.id), w, y,
                        virtualElementPrimitive(w, int(e.virtualNet)), t, blocked, true);
      }
    }
    if (is_cancelled()) return;

    // Conductor edges to the edges of nets.
#pragma omp parallel for schedule(dynamic, 1)
    for (int ei = 0; ei < edgeCount; ++ei) {
      if (is_cancelled()) continue;
      const kest_Halfedge* E = node.edges[std::size_t(ei)].halfedge;
      if (E == nullptr) continue;
      std::set<ConductorVirtualNetElement> edges;
      voxels.collect_virtual_net_edges_around_conductor_edge(edges, *E, i, maximumDistance);
      for (const ConductorVirtualNetElement& e : edges) {
        if (is_cancelled()) break;
        const std::uint32_t w = e.conductor;
        if (w >= count || e.element >= m_graph.ConductorNodes[w].edges.size()) continue;
        if (pairSkipped(i, w)) continue;
        const kest_Halfedge* H = m_graph.ConductorNodes[w].edges[e.element].halfedge;
        if (H == nullptr || H->next == nullptr) continue;
        const ElectricNetVirtualNet& F = netOf(w, e.virtualNet);
        Vec3 x, y;
        EncodedPrimitive element = kInvalidPrimitive;
        // The net edge runs from the origin of H to the origin of its successor. The result x lies
        // on that net edge and y on the conductor edge E, with element naming the vertex or edge
        // that holds y.
        double c = segment_edge_closest_points(mesh, H->origin->position, H->next->origin->position, *E,
                                               x, y, element);
        if (!inRange(i, w, c)) continue;
        const DecodedPrimitive kind = primitive_kind_of_mesh(element, mesh);
        const bool blocked = kind.kind == PrimitiveKind::Vertex
                                 ? lineOfSight.blocked_vertex_virtual_net(mesh.m_vertices[kind.index], F, x)
                                 : lineOfSight.blocked_edge_virtual_net(*E, y, F, x);
        // Only the conductor end y is moved to the cylinder, and only when it lies inside the
        // edge. The visibility test above has used the mesh position, and c is measured again so
        // that the recorded length fits the moved point.
        if (kind.kind == PrimitiveKind::Edge) {
          if (const std::optional<int> cylinder = cylinderOfEdge(*E)) {
            y = closest_point_on_cylinder(y, mesh.m_surfaces[std::size_t(*cylinder)]);
            c = (x - y).length();
          }
        }
        // Both ends must be inside the domain, and y is tested after its correction because that
        // is the point being stored.
        if (!domain.contains_point(y) || !domain.contains_point(x)) continue;
        recordCandidate(locks, i, y, element, w, x, virtualElementPrimitive(w, int(e.virtualNet)), c, blocked,
                        true);
      }
    }
  }
}

}  // namespace KestElectrics

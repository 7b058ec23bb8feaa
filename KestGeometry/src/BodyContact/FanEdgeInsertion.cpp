// Fan generator edge insertion: a cylinder face cut along the generator line at an angle of
// the touching body's fan, with the strip on both bodies cut along the same line.

#include "KestGeometry/src/BodyContact/FanEdgeInsertion.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/CylinderStripWalker.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

namespace {

// Largest distance at which a crossing is tried as a merge with the fan vertex: one 0.0005 away
// is, one 0.002 away gets its own vertex.
constexpr double kOnFanVertex = 0.00099999999;
// The fan vertex is pulled onto the seam point only from closer than this; a larger misfit leaves
// it in place.
constexpr double kFanVertexReach = 0.099999999;
constexpr double kPlaneOffset = 0.0099999999;
// Bound for the dot product of two consecutive edge directions. For unit directions, below it
// means within about 0.26 degrees of a full reversal.
constexpr double kRunsBack = -0.99999;

bool starts_at(const DequeHalfedge* h, const DequeVertex* v) {
  return h != nullptr && h->origin == v;
}

// The half-edge of h's loop that leaves V; null when none does.
DequeHalfedge* loop_edge_leaving(DequeHalfedge* h, const DequeVertex& V) {
  DequeHalfedge* found = nullptr;
  walk_loop(h, kLoneLoopStepCap, [&](DequeHalfedge& x) {
    if (x.origin == &V) found = &x;
    return found == nullptr;
  });
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry operation

DequeHalfedge* insert_fan_generator_edge(DequeMesh& mesh, const KestMath::Matrix4x4& frame,
                                         const AngularEdgeFan::Entry& p,
                                         const AngularEdgeFan::Entry& q,
                                         const AnalyticalSurfaceData& fan_surface,
                                         std::set<int>& touched_faces,
                                         ContactSurfaceContext* context, int other_surface,
                                         std::uint8_t mode) {
  DequeHalfedge* h = p.halfedge();
  if (h == nullptr || h->next == nullptr || h->prev == nullptr) return nullptr;
  FanEdgeInserter inserter(mesh, fan_surface, frame, touched_faces, other_surface, context, mode);
  // b is the half-edge before the entry's own. a is the one after it, or for a corner the entry's
  // half-edge itself.
  DequeHalfedge* a = p.is_corner() ? h : h->next;
  return inserter.insert_between(a, h->prev, q, q.is_corner());
}

FanEdgeInserter::FanEdgeInserter(DequeMesh& mesh, const AnalyticalSurfaceData& fan_surface,
                                 const KestMath::Matrix4x4& frame, std::set<int>& touched_faces,
                                 int other_surface, ContactSurfaceContext* context,
                                 std::uint8_t mode)
    : m_mesh(mesh),
      m_surface(fan_surface),
      m_frame(frame),
      m_touched(touched_faces),
      m_other_surface(other_surface),
      m_context(context),
      m_mode(mode) {}

// Rows 0 and 1 of the frame are the directions of angle 0 and of a quarter turn, and column 3 is
// subtracted: theta 0 gives radius times row 0 minus column 3. The zero terms stand for no height
// along row 2.
Vec3 FanEdgeInserter::circle_point(double theta) const {
  const double c = m_surface.radius * std::cos(theta);
  const double s = m_surface.radius * std::sin(theta);
  const KestMath::Matrix4x4& M = m_frame;
  return Vec3(c * M(0, 0) + s * M(1, 0) + 0.0 * M(2, 0) - M(0, 3),
              c * M(0, 1) + s * M(1, 1) + 0.0 * M(2, 1) - M(1, 3),
              c * M(0, 2) + s * M(1, 2) + 0.0 * M(2, 2) - M(2, 3));
}

DequeHalfedge* FanEdgeInserter::insert_between(DequeHalfedge* a, DequeHalfedge* b,
                                               const AngularEdgeFan::Entry& q, bool corner) {
  if (a == nullptr || b == nullptr || a->generator || b->generator) return nullptr;
  CylinderStripWalker walker(a, &m_mesh, m_mode);
  // Fetched while the rungs are still whole; the strip run after the cut starts from this element.
  CylinderStripWalker::Element* first = walker.first_element();
  if (first == nullptr || first->forward == nullptr) return nullptr;
  DequeHalfedge* qh = q.halfedge();
  if (qh == nullptr || qh->next == nullptr) return nullptr;
  // Has to come before the crossing vertices, because placing them can collapse or split the faces
  // across the rungs. The ids stay recorded even if a later step fails.
  for (const DequeHalfedge* x : {a->twin, b->twin}) {
    if (x != nullptr && is_cylinder_face(x->face) && !x->generator) m_touched.insert(x->face->id);
  }
  const Vec3 P = circle_point(q.angle());
  // For a corner entry both rungs are compared with the same vertex, qh's origin; otherwise rung b
  // gets the origin of the half-edge after qh.
  DequeHalfedge* w = q.is_corner() ? qh : qh->next;
  // Set only while the two vertices are placed, so that place_crossing_vertex can mark strip
  // elements. It points at a local object and must be cleared before this method returns.
  m_walker = &walker;
  DequeVertex* on_a = place_crossing_vertex(P, a, qh->origin, q.surface_index(), corner);
  DequeVertex* on_b =
      on_a != nullptr ? place_crossing_vertex(P, b, w->origin, q.surface_index(), corner) : nullptr;
  m_walker = nullptr;
  if (on_b == nullptr) return nullptr;
  // The rungs now end at their crossing vertices, so the new edge joins a's end with the origin of
  // b.next. False can also mean that an edge was inserted but spans too much arc for a generator;
  // the faces beside it have then left the cylinder.
  if (b->next == nullptr || !insert_generator_edge(m_mesh, a, b->next, m_context, 0)) {
    return nullptr;
  }
  process_strip_breadth_first(first, m_mesh, m_context, m_mode);
  return a->next != nullptr ? a->next->twin : nullptr;
}

// ---------------------------------------------------------------------------------------
// Crossing vertices

std::optional<Vec3> crossing_point_on_edge(DequeMesh& mesh, const DequeHalfedge& e, const Vec3& P,
                                           const Vec3& axis, DequeVertex& V, int k,
                                           std::uint8_t mode) {
  if (!has_ends(&e) || e.face == nullptr) return std::nullopt;
  // This normal is perpendicular to e and lies in the face, so the plane holds e and stands
  // upright on the face. An axis-parallel line slightly above or below the flat face still meets
  // it.
  const Vec3 normal = Vec3::cross(e.face->normal, e.direction());
  const std::optional<Vec3> hit =
      KestMath::line_plane_intersection(P, axis, e.origin->position, normal);
  if (!hit) return std::nullopt;
  const BrepSurfaceData* own = mesh.surface_of(e.face);
  const std::optional<Vec3> S = own != nullptr ? project_onto_seam(e, *hit, *own, mesh, mode)
                                               : std::nullopt;
  // Without surface data or a seam point the plain plane hit is used, and V stays where it is.
  if (!S) return hit;
  const BrepSurfaceData* across = mesh.surface_of(e.face_across());
  bool coaxial = false;
  if (across != nullptr && is_cylinder_face(e.face_across())) {
    // Looks around V for a cylinder face off surface k whose cylinder shares its axis with the one
    // across e. One is enough.
    walk_ring(V.halfedge, kLoneRingStepCap, [&](const DequeHalfedge& x) {
      const DequeFace* f = x.face;
      if (f != nullptr && f->surface != k && is_cylinder_face(f)) {
        const BrepSurfaceData* s = mesh.surface_of(f);
        if (s != nullptr && s->is_coaxial_cylinder(*across)) {
          coaxial = true;
          return false;
        }
      }
      return true;
    });
  }
  // V then lies exactly on the returned point, so place_crossing_vertex measures distance zero
  // and, unless the entry is a corner, tries the merge before adding a vertex.
  if (coaxial && (V.position - *S).length() < kFanVertexReach &&
      mesh.can_move_vertex_group(V, *S, true, 0.00099999999)) {
    V.position = *S;
  }
  return S;
}

DequeVertex* FanEdgeInserter::place_crossing_vertex(const Vec3& P, DequeHalfedge* e, DequeVertex* V,
                                                    int k, bool corner) {
  if (!has_ends(e) || V == nullptr || e->twin == nullptr) return nullptr;
  const std::optional<Vec3> X = crossing_point_on_edge(m_mesh, *e, P, m_surface.axis, *V, k, m_mode);
  if (!X) return nullptr;
  // A failed merge may have changed the mesh already and ends the insertion. A finished one makes
  // V the crossing vertex, and one that did not apply falls through to a new vertex. Corners skip
  // the merge.
  if (!corner && (V->position - *X).length() <= kOnFanVertex) {
    const FanVertexMerge merged = merge_onto_fan_vertex(m_mesh, e->twin, V);
    if (!merged.ok) return nullptr;
    if (merged.done) return V;
  }
  DequeVertex* W = m_mesh.add_vertex(X->x, X->y, X->z);
  const Vec3 n = e->face->normal;
  const DequeFace* t = e->face_across();
  // The far side is prepared only where the faces meet at a clear angle: for unit normals, under
  // 0.5 means more than 60 degrees apart. This precedes the split, while e is still undivided.
  if (t != nullptr && Vec3::dot(n, t->normal) < 0.5) {
    if (t->surface_type > Cylinder) {
      collapse_free_form_slivers(e, *X, n);
    } else if (t->surface_type == Plane) {
      insert_plane_offset_vertex(e, *X, n);
    }
  }
  // The walker's elements were built before this split, so the produced faces are reported to it.
  // Outside insert_between there is no walker.
  const std::set<int> produced = m_mesh.insert_vertex_on_edge_listing(e, W);
  if (m_walker != nullptr) m_walker->mark_elements_in({produced.begin(), produced.end()});
  // Read again, because the split can give e another twin.
  DequeHalfedge* f = e->twin;
  if (f == nullptr || f->face == nullptr || f->prev == nullptr || f->next == nullptr) return W;
  // W adds an edge to the free-form face across e; a triangle there has become a quad and is split
  // again.
  if (f->face->surface_type > Cylinder) {
    m_mesh.split_quad(f->prev);
  } else if (is_cylinder_face(f->face)) {
    const BrepSurfaceData* s = m_mesh.surface_of(f->face);
    // Only cylinders whose axis is more than about 26 degrees off the fan's are checked. The fold
    // can sit at either end of the cut edge: between f and f.next, or between the two half-edges
    // before f.
    if (s != nullptr && std::fabs(Vec3::dot(s->axis, m_surface.axis)) < 0.9) {
      if (Vec3::dot(f->next->direction(), f->direction()) < kRunsBack) {
        remove_edge_spike(m_mesh, f);
      } else if (f->prev->prev != nullptr &&
                 Vec3::dot(f->prev->direction(), f->prev->prev->direction()) < kRunsBack) {
        remove_edge_spike(m_mesh, f->prev->prev);
      }
    }
  }
  return W;
}

void FanEdgeInserter::collapse_free_form_slivers(DequeHalfedge* e, const Vec3& X, const Vec3& n) {
  // Every round collapses an edge for good; the half-edge count bounds the rounds.
  for (std::size_t round = 0; round <= m_mesh.m_halfedges.size(); ++round) {
    // A collapse can put another triangle across e, so the twin is read anew in each round.
    DequeHalfedge* g = e->twin;
    if (g == nullptr || g->face == nullptr || g->next == nullptr || g->prev == nullptr) return;
    const int kind = g->triangle_edge_of_point(X);
    if (kind != 1 && kind != 2) return;
    const DequeFace* beyond = g->next->face_across();
    if (beyond == nullptr || beyond->surface == m_surface.index ||
        beyond->surface == m_other_surface) {
      return;
    }
    // Kind 1 collapses the edge after g and kind 2 the edge before it. The vertex passed as the
    // one to keep is an end of e both times, so e is not the edge that goes.
    if (kind == 1) {
      DequeHalfedge* x = g->next;
      if (g->prev->is_longest_in_loop_neighbourhood() ||
          !m_mesh.is_collapse_allowed(*x, *x->origin) || !m_mesh.collapse_edge(x, x->origin, true)) {
        return;
      }
    } else {
      DequeHalfedge* x = g->prev;
      DequeVertex* keep = g->origin;
      if (g->next->is_longest_in_loop_neighbourhood() || !m_mesh.is_collapse_allowed(*x, *keep) ||
          !m_mesh.collapse_edge(x, keep, true)) {
        return;
      }
    }
    g = e->twin;
    if (g == nullptr || g->face == nullptr || g->face->surface_type < 3 ||
        Vec3::dot(g->face->normal, n) >= 0.5) {
      return;
    }
  }
}

void FanEdgeInserter::insert_plane_offset_vertex(DequeHalfedge* e, const Vec3& X, const Vec3& n) {
  DequeHalfedge* g = e->twin;
  if (g == nullptr || g->face == nullptr || g->face->surface_type != Plane ||
      Vec3::dot(g->face->normal, n) >= 0.5) {
    return;
  }
  DequeHalfedge* h = g->opposite_edge_across_face(X);
  if (h == nullptr || h->twin == nullptr || h->twin->face == nullptr ||
      h->twin->face->surface == m_other_surface || h->face == nullptr) {
    return;
  }
  // W starts at X, is inserted on h and only then shifted. When the face across h is a cylinder, W
  // stays at X.
  DequeVertex* W = m_mesh.add_vertex(X.x, X.y, X.z);
  m_mesh.insert_vertex_on_edge(h, W);
  if (!is_cylinder_face(h->twin->face)) {
    // The shift lies in the plane of h's face at right angles to h. It holds W 0.01 away from X,
    // where the crossing vertex on e goes; a vanishing cross product means no shift.
    const Vec3 at =
        X + Vec3::cross(h->direction(), h->face->normal).normalized_or_zero() * kPlaneOffset;
    W->position = at;
    // The related partner vertices get the same position, or they would no longer coincide with W.
    for (int id : m_mesh.related_partner_vertex_ids(*W)) {
      if (DequeVertex* related = KestUtil::element_at(m_mesh.m_vertices, id)) related->position = at;
    }
  } else if (!h->twin->generator) {
    m_touched.insert(h->twin->face->id);
  }
}

// ---------------------------------------------------------------------------------------
// Spikes and fan vertices

void remove_edge_spike(DequeMesh& mesh, DequeHalfedge* f) {
  if (!has_ends(f) || !has_ends(f->next) || f->prev == nullptr || f->face == nullptr) return;
  DequeHalfedge* k = f->next;
  // With f 5 long and f.next 2 long, f is cut 3 from its origin and keeps that part; the remaining
  // 2 cancel against f.next.
  if (f->length() > k->length()) {
    DequeHalfedge* after = k->next;
    mesh.split_edge_at_vertex(f, k->target_vertex());
    DequeHalfedge* n = f->next;  // from k's end on to f's old end
    // The face's first half-edge may belong to the pair about to leave the loop, so it is set to
    // one that stays.
    f->face->first = f;
    DequeHalfedge::link_next(*f, *after);
    DequeHalfedge::link_next(*k, *n);
    if (n->next == n->prev) mesh.remove_spike(n);
    return;
  }
  // Mirror case, also taken for equal lengths. With f 2 long and f.next 5 long, m is the remaining
  // 3 and follows the edge before f, while f and k close into a loop of two.
  DequeHalfedge* before = f->prev;
  mesh.split_edge_at_vertex(k, f->origin);
  DequeHalfedge* m = k->next;  // from f's origin on to k's old end
  f->face->first = before;
  DequeHalfedge::link_next(*before, *m);
  DequeHalfedge::link_next(*k, *f);
  if (f->next == f->prev) mesh.remove_spike(f);
}

// The result {false, true} means the merge does not apply and the mesh is unchanged, so the caller
// may add a vertex. The result {false, false} can come after changes and has to stop the caller.
FanVertexMerge merge_onto_fan_vertex(DequeMesh& mesh, DequeHalfedge* g, DequeVertex* V) {
  if (g == nullptr || V == nullptr || g->next == nullptr || g->prev == nullptr ||
      g->next->next == nullptr) {
    return {false, true};
  }
  // The half-edge two after g and the one before g both start at V, so the loop is a triangle with
  // V opposite g. Dropping g and up lets e run to V and back lead on to e's old end, which puts V
  // on e without a new vertex.
  if (starts_at(g->next->next, V) && starts_at(g->prev, V) && g->twin != nullptr &&
      g->twin->next != nullptr) {
    DequeHalfedge* e = g->twin;
    DequeHalfedge* back = g->prev;
    DequeHalfedge* up = g->next;
    DequeHalfedge* after = e->next;
    DequeVertex* a = g->origin;
    DequeVertex* b = up->origin;
    mesh.remove_face(g->face);
    mesh.m_deleted_halfedges.insert(g->id);
    mesh.m_deleted_halfedges.insert(up->id);
    DequeHalfedge::link_next(*e, *back);
    DequeHalfedge::link_next(*back, *after);
    back->face = e->face;
    if (up->twin != nullptr) DequeHalfedge::link_twin(*e, *up->twin);
    // The removed half-edges started at a and b, which may still refer to them, so these vertices
    // get outgoing half-edges that survive.
    if (back->twin != nullptr) a->halfedge = back->twin;
    b->halfedge = e;
    return {true, true};
  }
  if (is_cylinder_face(g->face) && g->generator) {
    const BrepSurfaceData* s = mesh.surface_of(g->face);
    if (s != nullptr) return GeneratorPathSplitter(mesh, *s).split_along_path(g, V);
  }
  return {false, true};
}

// Steps over one generator at a time until a loop holds V. The mesh is only read, so an empty
// result leaves the caller free to try something else.
std::optional<GeneratorPathSplitter::Path> GeneratorPathSplitter::find_path(
    DequeHalfedge* g, const DequeVertex& V) const {
  if (g == nullptr) return std::nullopt;
  if (DequeHalfedge* end = loop_edge_leaving(g, V)) return Path{end, {}};
  Path path;
  DequeHalfedge* c = g;
  // Every crossing enters a face of the surface; the face count bounds the path.
  for (std::size_t steps = 0; steps <= m_mesh.m_faces.size(); ++steps) {
    DequeHalfedge* crossing = nullptr;
    const Vec3 dc = c->direction();
    // c's loop from c.next on, c itself last.
    walk_loop(c->next, kLoneLoopStepCap, [&](DequeHalfedge& x) {
      // A generator running against c bounds the face on its other side. Its twin runs along c's
      // direction again, so the walk keeps going the same way round the cylinder.
      if (x.generator && Vec3::dot(x.direction(), dc) < 0.0 && x.twin != nullptr &&
          x.twin->face != nullptr && x.twin->face->surface == m_surface.index) {
        crossing = x.twin;
        return false;
      }
      return &x != c;
    });
    // Either no further generator leads on, or the walk has come round to the face it began in.
    if (crossing == nullptr || crossing->face == g->face) return std::nullopt;
    c = crossing;
    path.crossings.push_back(c);
    if (DequeHalfedge* end = loop_edge_leaving(c, V)) {
      path.end = end;
      return path;
    }
  }
  return std::nullopt;
}

FanVertexMerge GeneratorPathSplitter::split_along_path(DequeHalfedge* g, DequeVertex* V) {
  if (V == nullptr) return {false, true};
  const std::optional<Path> path = find_path(g, *V);
  if (!path) return {false, true};
  // The generator nearest V comes first: crossings c1, c2 give the order c2, c1, g. Inserting V on
  // c2 also brings V into the face of c1, where the next round needs it.
  std::vector<DequeHalfedge*> order(path->crossings.rbegin(), path->crossings.rend());
  order.push_back(g);
  for (DequeHalfedge* r : order) {
    // An earlier cut or collapse can have removed a later generator; the path is then only partly
    // split, hence ok is false.
    if (r == nullptr || m_mesh.is_halfedge_deleted(r) || !has_ends(r)) return {false, false};
    m_mesh.insert_vertex_on_edge(r, V);
    if (r->prev == nullptr || r->next == nullptr || r->next->next == nullptr ||
        r->next->next->next == nullptr) {
      return {false, false};
    }
    // V now occurs twice in r's loop. If the half-edge before r starts at V, it and r run out and
    // back; otherwise the pair may be the two half-edges after r. When neither holds, the split
    // fails.
    if (r->next->origin == r->prev->origin) {
      // The pair is r.prev and r itself: the walk goes on with the half-edge after r.
      DequeHalfedge* after = r->next;
      r->prev->cut_spike(m_mesh);
      r = after;
    } else if (r->next->origin == r->next->next->next->origin) {
      r->next->cut_spike(m_mesh);
    } else {
      return {false, false};
    }
    if (!r->generator) continue;
    DequeFace* face = r->face;
    if (face == nullptr || m_mesh.is_face_deleted(face)) continue;
    const auto off_cylinder = [](const DequeHalfedge* x) {
      return x != nullptr && !x->generator && x->twin != nullptr && !is_cylinder_face(x->twin->face);
    };
    // Both collapses pass the triangle's corner opposite r. A face without a plain side bordering
    // a non-cylinder face leaves the cylinder instead.
    if (face->is_triangle() && off_cylinder(r->prev)) {
      m_mesh.collapse_short_edge_chain(r->prev, r->prev->origin);
    } else if (face->is_triangle() && off_cylinder(r->next)) {
      m_mesh.collapse_short_edge_chain(r->next, r->next->next->origin);
    } else {
      face->detach_to_free_form_surface(m_mesh);
    }
  }
  return {true, true};
}

}  // namespace KestGeometry

/*
 * Makes two sets of loops meet exactly by comparing their half-edges pair by pair in the u-v
 * plane. A pair measures its distances when it is built, then fuses vertices, moves a vertex onto
 * an edge or creates a crossing vertex. Vertices move at once, whereas edge splits are gathered by
 * half-edge id in a shared context and carried out later, so the loops keep their edges while
 * pairs are compared. The same context collects the edge ends at the touched vertices, which the
 * entry functions return. A polygon is snapped in two passes, and the splits of the first must be
 * applied before the second begins.
 */
#include "KestGeometry/src/Planar/EdgeSnapping.h"

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

using KestMath::Vec2d;

namespace {

// Vertices closer than kNear may be treated as one; below kCoincident, start points count as equal
// without further tests. kOnEdge limits the distance from a vertex to an edge, and a move of at
// most kMinMove skips the checks on where the vertex lands.
constexpr double kNear = 0.0014142135;
constexpr double kCoincident = 1e-6;
constexpr double kOnEdge = 0.00099999999;
constexpr double kMinMove = 1e-5;

Vec2d planar(const DequeVertex* v) { return {v->u, v->v}; }

std::vector<DequeHalfedge*> loop_halfedges(DequeHalfedge* start, const DequeMesh& mesh) {
  std::vector<DequeHalfedge*> out;
  walk_loop(start, mesh.m_halfedges.size() + 1, [&](DequeHalfedge& h) { out.push_back(&h); });
  return out;
}

// The faces on both sides are (nearly) parallel to the board plane.
bool horizontal_pair(const DequeHalfedge* h) {
  const DequeFace* across = h->face_across();
  // The product also demands that both normals point the same way up: 0.95 and 0.95 give 0.9025
  // and pass, 0.95 and -0.95 do not.
  return h->face != nullptr && across != nullptr && h->face->normal.z * across->normal.z > 0.9;
}

// How far the projections may reach past an edge's planar end: they measure along the
// planar direction up to the edge's 3D length.
double projection_overshoot(const DequeHalfedge& h) {
  const DequeVertex* o = h.origin;
  const DequeVertex* t = h.next->origin;
  const Vec3 e = t->position - o->position;
  const double du = t->u - o->u;
  const double dv = t->v - o->v;
  const double spatial = e.x * e.x + e.y * e.y + e.z * e.z;
  const double planar_sq = du * du + dv * dv;
  // A flat edge gives 0. With a planar length of 3 and a rise of 4 the edge is 5 long, so the
  // overshoot is 2.
  if (!(spatial > planar_sq)) return 0.0;
  return std::sqrt(spatial) - std::sqrt(planar_sq);
}

// Clear gap between the planar boxes of two edges, beyond every snapping distance.
constexpr double kApart = 0.01;

// The edges' boxes (each grown by its projection overshoot) lie more than kApart apart: no
// end is near the other edge and the edges cannot cross, so the pair would change nothing.
bool planar_apart(const DequeHalfedge& a, const DequeHalfedge& b) {
  const DequeVertex* a0 = a.origin;
  const DequeVertex* a1 = a.next->origin;
  const DequeVertex* b0 = b.origin;
  const DequeVertex* b1 = b.next->origin;
  const double ga = projection_overshoot(a);
  const double gb = projection_overshoot(b);
  // With overshoots of 2 and 0, the boxes must lie more than 2.01 apart; a gap along one axis is
  // enough.
  const double gap = kApart + ga + gb;
  return std::min(b0->u, b1->u) - std::max(a0->u, a1->u) > gap ||
         std::min(a0->u, a1->u) - std::max(b0->u, b1->u) > gap ||
         std::min(b0->v, b1->v) - std::max(a0->v, a1->v) > gap ||
         std::min(a0->v, a1->v) - std::max(b0->v, b1->v) > gap;
}

}  // namespace

// --- candidate pairs ---

EdgeSnapPair::EdgeSnapPair(DequeHalfedge* a, DequeHalfedge* b, PlanarSnapContext* ctx,
                           SplitMap* split_map, int face_index_, int pass_)
    : edge_a(a),
      edge_b(b),
      context(ctx),
      splits(split_map),
      face_index(face_index_),
      pass(static_cast<std::uint8_t>(pass_)),
      pair_mode(0) {
  measure();
}

// Running as pass 0 makes board_tag() return 1 and keeps snap from moving the end of edge A onto
// edge B.
EdgeSnapPair::EdgeSnapPair(DequeHalfedge* a, DequeHalfedge* b, PlanarSnapContext* ctx,
                           SplitMap* split_map)
    : edge_a(a), edge_b(b), context(ctx), splits(split_map), face_index(-1), pass(0), pair_mode(1) {
  measure();
}

// The distances are read once, so a pair must be built after earlier pairs have moved their
// vertices, and used before later ones do.
void EdgeSnapPair::measure() {
  a0 = planar(edge_a->origin);
  a1 = planar(edge_a->next->origin);
  b0 = planar(edge_b->origin);
  b1 = planar(edge_b->next->origin);
  const Vec2d bp = planar(edge_b->prev->origin);
  const Vec2d b2 = planar(edge_b->next->next->origin);
  const Vec2d ap = planar(edge_a->prev->origin);
  d_a0b0 = a0.distance(b0);
  d_a1b0 = a1.distance(b0);
  d_a0b1 = a0.distance(b1);
  d_a1b1 = a1.distance(b1);
  d_a0bp = a0.distance(bp);
  d_a0b2 = a0.distance(b2);
  d_apb0 = ap.distance(b0);
}

bool EdgeSnapPair::has_split_at(const DequeHalfedge* h, const DequeVertex* v) const {
  auto it = splits->find(h->id);
  if (it == splits->end()) return false;
  // The set is ordered by parameter, not by vertex, hence the linear search.
  for (const SplitPoint& p : it->second) {
    if (p.vertex == v) return true;
  }
  return false;
}

// Tries the contacts in a fixed order: start on start, end of A near start of B, starts onto
// edges, crossing, end of A onto B. Later cases rely on the earlier ones having been ruled out.
// False can also mean that the contact is left to a pair whose edge starts at that vertex.
bool EdgeSnapPair::snap(DequeMesh& mesh, const std::set<int>& tracked) {
  // Start points coincide.
  if (d_a0b0 < kCoincident ||
      (d_a0b0 < kNear && d_a0b0 < d_a0b1 && edge_a->loop_clear_of_point(b0, d_a0b0) &&
       d_a0b0 < d_a0bp && d_a0b0 < d_a0b2)) {
    DequeVertex* A0 = edge_a->origin;
    SnapVertexEntry* star = context->stars.find(A0->id);
    // A0 is already due to be inserted into B or the edge before it. Fusing B0 into A0 would then
    // split an edge at its own end vertex, so only the edge ends are recorded.
    if (star != nullptr && (has_split_at(edge_b, A0) || has_split_at(edge_b->prev, A0))) {
      star->ends.add_corner(edge_a->prev, board_tag());
      star->ends.add_corner(edge_b->prev, 0);
    } else {
      merge_start_vertices(mesh);
    }
    return true;
  }

  bool a1_near_b0 = false;
  if (end_near_start(mesh, tracked, a1_near_b0)) return true;

  const bool a0_near_b1 =
      d_a0b1 < kNear && edge_a->loop_clear_of_point(b1, d_a0b1) && d_a0b2 > d_a0b1;
  const bool a1_near_b1 = d_a1b1 < kNear;
  // Both projections are taken before either vertex moves, so the second move does not depend on
  // the first.
  const EdgeProjection a_on_b = project_vertex_onto_edge(*edge_a, *edge_b, mesh);
  const EdgeProjection b_on_a = project_vertex_onto_edge(*edge_b, *edge_a, mesh);

  bool moved = false;
  if (!a0_near_b1 && a_on_b.ok) {
    // The split tag goes with the loop of the divided edge and the end tag with the loop of the
    // moved vertex. In grid mode B's ends get 0 and A's get board_tag(); in loop-pair mode they
    // get 3 and 4.
    move_onto_edge(edge_a, edge_b, a_on_b, pair_mode == 1 ? 3 : 0,
                   pair_mode == 1 ? 4 : board_tag());
    moved = true;
  }
  if (!a1_near_b0 && d_apb0 > kNear && b_on_a.ok) {
    move_onto_edge(edge_b, edge_a, b_on_a, pair_mode == 1 ? 4 : board_tag(),
                   pair_mode == 1 ? 3 : 0);
    moved = true;
  }
  if (moved) return true;
  // Ends this close are a matter of vertex contact; a crossing here would put a new vertex right
  // beside them.
  if (a0_near_b1 || a1_near_b0 || a1_near_b1) return false;

  const EdgeProjection a1_on_b = project_vertex_onto_edge(*edge_a->next, *edge_b, mesh);
  if (!a1_on_b.ok) {
    // The end of B lies on A, so this contact belongs to the edge after B, which starts there.
    if (project_vertex_onto_edge(*edge_b->next, *edge_a, mesh).ok) return false;
    double s = 0.0;
    double t = 0.0;
    if (!DequeHalfedge::planar_intersection(*edge_a, *edge_b, s, t)) return false;
    if (!(s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0)) return false;
    // The height comes from edge A. Both split lists get this one vertex, each with the parameter
    // on its own edge, and that makes the loops share it.
    const Vec3 x = edge_a->point_at(s);
    DequeVertex* v = mesh.add_vertex(x.x, x.y, x.z);
    v->u = x.x;
    v->v = x.y;
    (*splits)[edge_a->id].insert({v, s, face_index, board_tag()});
    (*splits)[edge_b->id].insert({v, t, face_index, 0});
    return true;
  }
  if (pass == 0) return false;
  // A vertex where a tracked half-edge starts must stay where it is.
  if (tracked.count(edge_a->next->id) != 0) return false;
  move_onto_edge(edge_a->next, edge_b, a1_on_b, 0, 2);
  return true;
}

// Returns true only if it recorded an edge end. Otherwise flag reports that A's end is near B's
// start, which keeps snap from projecting B's start onto A or creating a crossing.
bool EdgeSnapPair::end_near_start(DequeMesh& /*mesh*/, const std::set<int>& tracked, bool& flag) {
  flag = false;
  if (!(d_a1b0 < kNear && d_a1b0 < d_a1b1 && edge_a->next->loop_clear_of_point(b0, d_a1b0) &&
        edge_b->loop_clear_of_point(a1, d_a1b0))) {
    return false;
  }
  if (pass == 1 && pair_mode == 0 && tracked.count(edge_a->next->id) == 0 &&
      horizontal_pair(edge_a) && horizontal_pair(edge_a->next) && edge_a->twin != nullptr) {
    // The end is added only to a star that already exists at B's start; without one, the case
    // falls through to the flag.
    if (SnapVertexEntry* star = context->stars.find(edge_b->origin->id)) {
      star->ends.add_corner(edge_a->twin->prev, 2);
      return true;
    }
  }
  flag = true;
  return false;
}

// A0 survives and takes over the half-edges leaving B0. When both edges already start at the same
// vertex, only the edge ends are recorded.
void EdgeSnapPair::merge_start_vertices(DequeMesh& mesh) {
  DequeVertex* A0 = edge_a->origin;
  DequeVertex* B0 = edge_b->origin;
  if (A0 != B0) {
    // apply_splits relies on this mark: it skips split points at a deleted vertex and erases that
    // vertex's star.
    mesh.m_deleted_vertices.insert(B0->id);
    if (!mesh.move_outgoing_halfedges(B0, A0)) return;
  }
  SnapVertexEntry& star = context->stars.entry(*A0);
  star.ends.add_corner(edge_b->prev, 0);
  star.ends.add_corner(edge_a->prev, board_tag());
  star.face_index = face_index;
}

// Moves the origin of point_edge at once but only notes the split of segment_edge. A second split
// at the same parameter is ignored by the set, so the first vertex stays.
void EdgeSnapPair::move_onto_edge(DequeHalfedge* point_edge, DequeHalfedge* segment_edge,
                                  const EdgeProjection& projection, int split_tag, int end_tag) {
  DequeVertex* v = point_edge->origin;
  v->position = projection.point;
  v->u = projection.point.x;
  v->v = projection.point.y;
  copy_xy_to_related(*v, *context->mesh);
  (*splits)[segment_edge->id].insert({v, projection.parameter, face_index, split_tag});
  SnapVertexEntry& star = context->stars.entry(*v);
  star.ends.add_corner(point_edge->prev, end_tag);
  star.face_index = face_index;
}

// --- projections ---

EdgeProjection project_vertex_onto_edge(const DequeHalfedge& P, const DequeHalfedge& S,
                                        const DequeMesh& mesh) {
  // Stays not ok unless every test below passes. For a flat edge from (0, 0) to (2, 0) and a
  // vertex at (0.5, 0.0005), t is 0.25, d is 0.0005 and the foot is (0.5, 0).
  EdgeProjection out;
  const Vec2d p = planar(P.origin);
  const Vec2d s0 = planar(S.origin);
  const Vec2d s1 = planar(S.target_vertex());
  const Vec2d u = S.planar_direction();
  const double length = S.length();
  if (!(length > 0.0)) return out;
  const double t = Vec2d::dot(p - s0, u) / length;
  const double d = std::fabs(Vec2d::cross(p - s0, u));
  // t must lie strictly inside the edge, since contact at its ends is handled by the vertex tests.
  // The negated form also rejects NaN.
  if (!(d <= kOnEdge && t > 0.0 && t < 1.0)) return out;
  const Vec2d foot = s0 + (s1 - s0) * t;
  if (!P.prev_origin_at_least(foot, d)) return out;
  // The vertex may go only to the nearest edge of this loop. The test is strict, so an equally
  // near neighbour does not block it.
  bool clear = true;
  std::size_t steps = mesh.m_halfedges.size() + 1;
  for (const DequeHalfedge* e = S.next; e != nullptr && e != &S && clear && steps-- > 0;
       e = e->next) {
    if (e->planar_distance(p) < d) clear = false;
  }
  if (!clear) return out;
  // The same t is applied in 3D, so the vertex takes its height from the edge: a quarter of the
  // way from z = 0 to z = 1 gives 0.25.
  const Vec3 x = S.origin->position + (S.target_vertex()->position - S.origin->position) * t;
  if (x.distance(P.origin->position) > kMinMove) {
    if (split_blocked_by_related(P, x, mesh)) return out;
    // Landing this close to a neighbour or to an end of S would leave a tiny edge behind.
    if (x.distance(P.target_vertex()->position) < kOnEdge ||
        x.distance(P.prev->origin->position) < kOnEdge ||
        x.distance(S.origin->position) < kOnEdge ||
        x.distance(S.target_vertex()->position) < kOnEdge) {
      return out;
    }
  }
  out.point = x;
  out.parameter = t;
  out.ok = true;
  return out;
}

// Tells whether moving P's origin to x would line up the edge before P with an edge near a related
// half-edge. With unit directions, 0.999999 allows a deviation of about 0.08 degrees.
bool split_blocked_by_related(const DequeHalfedge& P, const Vec3& x, const DequeMesh& mesh) {
  Vec3 d = P.prev->origin->position - x;
  // With x on the previous vertex there is no direction to compare, and normalizing would divide
  // by nearly zero.
  if (Vec3::dot(d, d) < 1e-12) return false;
  d = d.normalized();
  for (int id : P.related) {
    const DequeHalfedge* r = mesh.halfedge_at(id);
    if (r == nullptr || r->next == nullptr || r->next->next == nullptr) continue;
    if (Vec3::dot(r->next->next->direction(), d) < -0.999999) return true;
  }
  if (P.twin != nullptr) {
    for (int id : P.twin->related) {
      const DequeHalfedge* r = mesh.halfedge_at(id);
      if (r == nullptr || r->prev == nullptr || r->prev->prev == nullptr) continue;
      if (Vec3::dot(r->prev->prev->direction(), d) > 0.999999) return true;
    }
  }
  return false;
}

// Goes round the half-edges leaving the vertex by stepping to prev->twin. Related half-edges run
// the opposite way, so their target matches this origin; for those of the twin it is their origin.
// Heights are left alone, and the walk ends at a missing twin or after a full turn.
void copy_xy_to_related(const DequeVertex& vertex, DequeMesh& mesh) {
  auto place = [&](DequeVertex* w) {
    if (w == nullptr) return;
    w->position.x = vertex.position.x;
    w->position.y = vertex.position.y;
    w->u = vertex.position.x;
    w->v = vertex.position.y;
  };
  DequeHalfedge* h = vertex.halfedge;
  for (std::size_t steps = 0; h != nullptr && steps < kLoneRingStepCap; ++steps) {
    for (int id : h->related) {
      if (DequeHalfedge* r = mesh.halfedge_at(id)) place(r->target_vertex());
    }
    if (h->twin != nullptr) {
      for (int id : h->twin->related) {
        if (DequeHalfedge* r = mesh.halfedge_at(id)) place(r->origin);
      }
    }
    if (h->prev == nullptr) break;
    h = h->prev->twin;
    if (h == vertex.halfedge) break;
  }
}

// --- passes ---

bool PlanarSnapContext::snap_loop_against_grid(DequeHalfedge* start, const Profile2D& grid,
                                               TouchedSet& touched, int pass) {
  // The loop is copied into a buffer first; splits are deferred, so the list stays complete while
  // its edges are compared.
  loop_scratch.clear();
  walk_loop(start, mesh->m_halfedges.size() + 1,
            [&](DequeHalfedge& h) { loop_scratch.push_back(&h); });
  for (DequeHalfedge* b : loop_scratch) {
    grid.collect_halfedge(b, near_scratch);
    for (const Profile2D::EdgeEntry& entry : near_scratch) {
      // A deleted half-edge means that the grid no longer matches the mesh, so the pass fails.
      // Changes by earlier pairs are not undone.
      if (mesh->is_halfedge_id_deleted(entry.halfedge->id)) return false;
      // Decided at the pair's turn: earlier pairs may have moved either edge's ends.
      if (planar_apart(*entry.halfedge, *b)) continue;
      EdgeSnapPair pair(entry.halfedge, b, this, &splits, entry.tag, pass);
      // try_emplace keeps the first entry for each loop, so a loop touched by several pairs is
      // reported once.
      if (pair.snap(*mesh, *tracked)) touched.try_emplace(entry.loop->id, entry);
    }
  }
  return true;
}

std::optional<PlanarSnapContext::TouchedSet> PlanarSnapContext::snap_polygon_against_grid(
    const PlanarPolygon& polygon, const Profile2D& grid, int pass) {
  TouchedSet touched;
  if (!snap_loop_against_grid(polygon.outer, grid, touched, pass)) return std::nullopt;
  for (DequeHalfedge* hole : polygon.holes) {
    if (!snap_loop_against_grid(hole, grid, touched, pass)) return std::nullopt;
  }
  return touched;
}

// Carries out the noted splits, mirrors them on the related edge and records the new edge ends.
// The points come from the target towards the origin and h stays the part at the origin: after a
// split at 0.7, the point at 0.3 still lies on h.
void PlanarSnapContext::apply_splits() {
  for (auto& [id, points] : splits) {
    DequeHalfedge* h = mesh->halfedge_at(id);
    if (h == nullptr) continue;
    DequeHalfedge* partner = nullptr;
    bool twin_case = false;
    // The relation between the whole edges ends here and is rebuilt piece by piece below. In both
    // cases partner runs the same way as h, so the points can be applied to it in the same order.
    if (!h->related.empty()) {
      DequeHalfedge* r = mesh->halfedge_at(*h->related.begin());
      h->related.clear();
      if (r != nullptr) {
        r->related.clear();
        partner = r->twin;
      }
    } else if (h->twin != nullptr && !h->twin->related.empty()) {
      DequeHalfedge* r = mesh->halfedge_at(*h->twin->related.begin());
      h->twin->related.clear();
      if (r != nullptr) {
        r->related.clear();
        partner = r;
        twin_case = true;
      }
    }

    for (const SplitPoint& point : points) {
      DequeVertex* v = point.vertex;
      // A merge removed this vertex after the split was noted, so its star goes as well.
      if (mesh->is_vertex_id_deleted(v->id)) {
        stars.entries.erase(v->id);
        continue;
      }
      // Both ends are read before the split, because afterwards h ends at v.
      DequeVertex* origin = h->origin;
      DequeVertex* old_target = h->target_vertex();
      mesh->split_edge_at_vertex(h, v);
      if (partner != nullptr) {
        // The partner gets a vertex of its own at the same place instead of sharing v.
        DequeVertex* w = mesh->add_vertex(v->position.x, v->position.y, v->position.z);
        w->u = v->u;
        w->v = v->v;
        mesh->split_edge_at_vertex(partner, w);
        if (!twin_case) {
          if (partner->next->twin != nullptr) {
            DequeHalfedge::link_related(*h->next, *partner->next->twin);
          }
        } else if (h->next->twin != nullptr) {
          DequeHalfedge::link_related(*h->next->twin, *partner->next);
        }
      }
      SnapVertexEntry& star = stars.entry(*v);
      star.ends.add_corner(h, point.end_tag);
      star.face_index = point.face_index;
      // The stars at both ends still name the far end of the undivided edge; their nearest
      // neighbour along it is now v.
      if (SnapVertexEntry* s = stars.find(old_target->id)) s->ends.move_ends(origin->id, v);
      if (SnapVertexEntry* s = stars.find(origin->id)) s->ends.move_ends(old_target->id, v);
    }

    // The loop above linked the pieces split off behind h. The piece left at the origin is linked
    // last, once its length is final.
    if (partner != nullptr) {
      if (!twin_case) {
        if (partner->twin != nullptr) DequeHalfedge::link_related(*h, *partner->twin);
      } else if (h->twin != nullptr) {
        DequeHalfedge::link_related(*h->twin, *partner);
      }
    }
  }
  // Emptied so that the next pass does not apply the same splits again.
  splits.clear();
}

// --- entries ---

std::optional<SnapVertexMap> snap_polygon_to_faces(const PlanarPolygon& polygon,
                                                   PlanarFaceBuilder& builder,
                                                   const PlanarFaceOptions& options) {
  PlanarSnapContext context;
  context.mesh = &builder.mesh();
  context.options = &options;
  context.tracked = &builder.tracked_halfedges();

  const auto outline = context.snap_polygon_against_grid(polygon, builder.profile(), 0);
  if (!outline) return std::nullopt;
  // Touched loops leave the profile before apply_splits divides their edges.
  for (const auto& [id, ref] : *outline) builder.remove_profile_loop(ref.loop);
  context.apply_splits();

  // The polygon's loops are walked anew here, so the half-edges created by the first round of
  // splits take part too.
  const auto edges = context.snap_polygon_against_grid(polygon, builder.edge_profile(), 1);
  if (!edges) return std::nullopt;
  for (const auto& [id, ref] : *edges) builder.edge_profile().remove_edge(ref.loop);
  context.apply_splits();

  // Runs once, after both passes have added their edge ends.
  context.stars.finish();
  return std::move(context.stars);
}

std::optional<SnapVertexMap> snap_loop_pair(DequeHalfedge* first, DequeHalfedge* second,
                                            DequeMesh& mesh) {
  PlanarFaceOptions options;
  options.side = 1;
  const std::set<int> no_tracked;
  PlanarSnapContext context;
  context.mesh = &mesh;
  context.options = &options;
  context.tracked = &no_tracked;
  // Both lists are taken before any pair is snapped and stay complete, because splitting waits
  // until all pairs are done.
  const std::vector<DequeHalfedge*> b_edges = loop_halfedges(second, mesh);
  for (DequeHalfedge* a : loop_halfedges(first, mesh)) {
    for (DequeHalfedge* b : b_edges) {
      const std::set<int> fresh;
      EdgeSnapPair pair(a, b, &context, &context.splits);
      pair.snap(mesh, fresh);
    }
  }
  context.apply_splits();
  return std::move(context.stars);
}

}  // namespace KestGeometry

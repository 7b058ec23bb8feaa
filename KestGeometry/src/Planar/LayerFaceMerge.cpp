/*
 * Merges one polygon into the planar faces held by a PlanarFaceBuilder, either uniting it with the
 * layer faces or, when union_mode is 0, replacing outline faces it covers. merge_polygon_into_side
 * drives the work: it snaps the polygon, looks up containment while the loops are intact, relinks
 * the edge fan at each snapped vertex, then has the new loops traced and classified and turns them
 * into faces. The passes share the mesh links and one LoopClassification, whose visited half-edges
 * keep a loop from being claimed twice. They edit the mesh in place, so a failure after relinking
 * has begun leaves those edits behind.
 */
#include "KestGeometry/src/Planar/LayerFaceMerge.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

using KestMath::BoundingBox2D;
using KestMath::Vec2d;

namespace {

// The flat coordinates are the vertex's u and v, not its position.
Vec2d planar(const DequeVertex* v) { return {v->u, v->v}; }

// Touching sides count as inside, so a box lies inside itself.
bool box_inside(const BoundingBox2D& inner, const BoundingBox2D& outer) {
  return inner.xmin >= outer.xmin && inner.ymin >= outer.ymin && inner.xmax <= outer.xmax &&
         inner.ymax <= outer.ymax;
}

// The list is a snapshot of the loop. The step limit, one more than the number of half-edges in
// the mesh, bounds the walk should the next links fail to close.
std::vector<DequeHalfedge*> loop_of(DequeHalfedge* start, const DequeMesh& mesh) {
  std::vector<DequeHalfedge*> out;
  walk_loop(start, mesh.m_halfedges.size() + 1, [&](DequeHalfedge& h) { out.push_back(&h); });
  return out;
}

// Visits the half-edges that loop_of lists, without making the list.
template <class Visit>
void for_each_in_loop(DequeHalfedge* start, const DequeMesh& mesh, Visit&& visit) {
  walk_loop(start, mesh.m_halfedges.size() + 1, [&](DequeHalfedge& h) { visit(&h); });
}

// Half-edge id to surface index, the last value given to an id winning; a sorted vector
// filled in one go and then searched.
class SurfaceById {
 public:
  void add(int id, int surface) { m_entries.emplace_back(id, surface); }
  // Has to run after the last add and before the first find, which relies on the sorted order. The
  // stable sort keeps equal ids in the order they were added, so the last of each run is the
  // latest: (7, 1), (3, 2), (7, 4) becomes (3, 2), (7, 4).
  void finish() {
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      if (i + 1 < m_entries.size() && m_entries[i + 1].first == m_entries[i].first) continue;
      m_entries[kept++] = m_entries[i];
    }
    m_entries.resize(kept);
  }
  // Answers null for an id that was never added. The pointer leads into the vector, so it holds
  // only as long as nothing more is added.
  const int* find(int id) const {
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                     [](const auto& e, int key) { return e.first < key; });
    return it != m_entries.end() && it->first == id ? &it->second : nullptr;
  }

 private:
  std::vector<std::pair<int, int>> m_entries;
};

bool has_star(const DequeVertex* v, const SnapVertexMap& stars) {
  return v != nullptr && stars.contains(v->id);
}

void link(DequeHalfedge* a, DequeHalfedge* b) {
  a->next = b;
  b->prev = a;
}

// Visits the builder's records in index order until `visit` answers true: those whose box
// may meet `box` when the builder's grid can tell, otherwise all of them.
template <class Visit>
void visit_faces_meeting(PlanarFaceBuilder& builder, const BoundingBox2D& box, Visit&& visit) {
  std::deque<PlanarFace>& faces = builder.faces();
  std::vector<int> candidates;
  if (!builder.face_candidates(box, candidates)) {
    for (PlanarFace& face : faces) {
      if (visit(face)) return;
    }
    return;
  }
  for (int index : candidates) {
    // The cast turns a negative index into a huge one, so this single comparison skips numbers out
    // of range at both ends.
    if (static_cast<std::size_t>(index) < faces.size() &&
        visit(faces[static_cast<std::size_t>(index)])) {
      return;
    }
  }
}

}  // namespace

// --- containing faces ---

bool loop_untouched(const DequeHalfedge& start, const SnapVertexMap& stars) {
  // One snapped vertex settles the answer, so the visitor answers false from there on.
  bool untouched = true;
  walk_loop(&start, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    if (has_star(h.origin, stars)) untouched = false;
    return untouched;
  });
  return untouched;
}

ContainerResult find_container(DequeHalfedge* start, const BoundingBox2D& box,
                               PlanarFaceBuilder& builder, const SnapVertexMap& stars, int side) {
  // Three cases follow. A loop without snapped vertices is placed by a point test, a loop with
  // some snapped and some free vertices gets no container, and a loop with all its vertices
  // snapped is compared with an outline loop it may run along.
  ContainerResult result;
  DequeMesh& mesh = builder.mesh();
  const std::vector<DequeHalfedge*> loop = loop_of(start, mesh);
  const DequeHalfedge* free_vertex = nullptr;
  for (const DequeHalfedge* h : loop) {
    if (!has_star(h->origin, stars)) {
      free_vertex = h;
      break;
    }
  }

  if (free_vertex != nullptr) {
    // A free vertex next to a snapped one means the loop meets existing edges. The fan relinking
    // deals with such a loop, so no container is reported.
    if (!loop_untouched(*start, stars)) return result;
    const Vec2d p = planar(free_vertex->origin);
    // A face whose box holds the loop's box holds its lower corner.
    BoundingBox2D corner;
    corner.extend(Vec2d(box.xmin, box.ymin));
    // The corner can stand for the box only when the box is regular; otherwise the whole box is
    // handed to the lookup.
    if (!FaceBoxGrid::is_regular(box)) corner = box;
    visit_faces_meeting(builder, corner, [&](PlanarFace& face) {
      // The cheap tests come before the point test, and the first face that passes them all ends
      // the search. As no vertex of the loop is snapped, one vertex speaks for the whole loop.
      if (builder.is_face_deleted(face.face_id()) || !box_inside(box, face.bounds) ||
          !face.is_active() || face.point_in_loops(p, side) <= 0) {
        return false;
      }
      result = {&face, 0, true};
      return true;
    });
    return result;
  }

  // Every vertex was snapped: the loop may run along the outline loop its first star names.
  const auto star = stars.entries.find(start->origin->id);
  if (star == stars.entries.end()) return result;
  const int index = star->second.face_index;
  if (index < 0 || static_cast<std::size_t>(index) >= builder.faces().size()) return result;
  PlanarFace& face = builder.faces()[static_cast<std::size_t>(index)];
  if (face.kind != 1) return result;
  // Finds where the face's outer loop passes the loop's first vertex, so that the two can be
  // walked in step from there.
  DequeHalfedge* g = nullptr;
  for (DequeHalfedge* h : loop_of(face.first_halfedge(), mesh)) {
    if (h->origin == start->origin) {
      g = h;
      break;
    }
  }
  if (g == nullptr) return result;
  // Both loops advance along next, so they must run in the same direction and pass the same
  // vertices. The first difference leaves the result without a container; a full match is reported
  // with shares_loop set to 1.
  for (const DequeHalfedge* h : loop) {
    if (g == nullptr || g->origin != h->origin) return result;
    g = g->next;
  }
  result = {&face, 1, true};
  return result;
}

FaceContainment find_containment(PlanarFace& polygon, PlanarFaceBuilder& builder,
                                 const SnapVertexMap& stars, const PlanarFaceOptions& options) {
  // Must run before the fans are relinked, because it walks the loops of the polygon and the faces
  // as they were before the merge.
  FaceContainment out;
  const ContainerResult outer =
      find_container(polygon.first_halfedge(), polygon.bounds, builder, stars, options.side);
  if (outer.found) out.container = ContainerSlot{outer.face, outer.shares_loop};

  for (const HoleLoop& hole : polygon.holes) {
    // The search for a hole starts from the twin, the side facing into the hole. The answer is
    // stored under the id of the hole's own half-edge, which is the key place_polygon_holes looks
    // up.
    if (hole.loop->twin == nullptr) continue;
    const ContainerResult inner =
        find_container(hole.loop->twin, hole.bounds, builder, stars, options.side);
    if (inner.found) out.inner_containers[hole.loop->id] = {inner.face, inner.shares_loop};
  }

  // A face whose box lies inside the polygon's box meets it.
  visit_faces_meeting(builder, polygon.bounds, [&](PlanarFace& face) {
    // Only active faces of kind 1 without a snapped vertex qualify. Their loops do not meet the
    // polygon at a star, so testing one vertex against the polygon is enough.
    if (!face.is_active() || face.kind != 1 || !box_inside(face.bounds, polygon.bounds) ||
        face.first_halfedge() == nullptr || !loop_untouched(*face.first_halfedge(), stars)) {
      return false;
    }
    if (polygon.point_in_loops(face.first_vertex_planar(), options.side) > 0) {
      out.covered_faces.push_back(&face);
    }
    // Answering false keeps the visit going, since one polygon can cover several faces.
    return false;
  });
  return out;
}

// --- fan relinking ---

void FanLoopStarts::push_start(DequeHalfedge* h, const PlanarFaceOptions& options, int face_index) {
  push_start_as(h, h, options, face_index);
}

void FanLoopStarts::push_start_as(DequeHalfedge* h, DequeHalfedge* face_halfedge,
                                  const PlanarFaceOptions& options, int face_index) {
  // The loop is traced from h, while face_halfedge decides the surface and the list. A face with
  // the layer's attribute files the start under layer_starts; another face, or none at all, files
  // it under other_starts, with surface -1 when there is no face.
  if (h == nullptr) return;
  const DequeFace* face = face_halfedge != nullptr ? face_halfedge->face : nullptr;
  const LoopStart start{h, face_index, face != nullptr ? face->surface : -1};
  if (face != nullptr && face->attribute == options.layer_key) {
    layer_starts.push_back(start);
  } else {
    other_starts.push_back(start);
  }
}

FanRelinker::FanRelinker(const VertexEdgeEndMap& star, PlanarFaceBuilder& builder,
                         const PlanarFaceOptions& options)
    : m_builder(&builder), m_options(&options) {
  // Sorts the sectors round the vertex by angle and then pairs them by the way the polygon passes
  // through. The early returns come before m_ok is set, and the caller gives up the merge when
  // ok() is false.
  const std::vector<const VertexEdgeEnd*> arriving = star.untagged_arriving_ends();
  if (arriving.empty()) return;
  DequeHalfedge* reference = arriving.front()->halfedge;
  m_centre = reference->target_vertex();
  if (m_centre == nullptr || reference->origin == nullptr) return;
  const Vec3 d0 = (reference->origin->position - m_centre->position).normalized();
  // The normal flips with the side, and the sense of the ordering flips with it. On side 1 with d0
  // = (1, 0), turn is (0, 1): a sector towards (0, -1) gets pi / 2 and one towards (0, 1) gets 3
  // pi / 2, so angles grow clockwise.
  const Vec3 n(0.0, 0.0, options.side == 1 ? 1.0 : -1.0);
  const Vec3 turn = Vec3::cross(n, d0);

  // Ascending angle, equal angles in map order.
  std::multimap<double, const VertexEdgeEnds*> order;
  for (const auto& [key, sector] : star.entries) {
    double angle = 0.0;
    // The reference's own sector keeps angle 0 and comes first without any arithmetic.
    if (key != reference->origin->id && !sector.ends.empty()) {
      const Vec3 d = sector.ends.front().outward_direction();
      const double x = Vec3::dot(d, d0);
      // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
      // would give NaN and spoil the order of the map.
      if (x >= 1.0) {
        angle = 0.0;
      } else if (x <= -1.0) {
        angle = std::numbers::pi;
      } else {
        angle = std::acos(x);
        if (Vec3::dot(turn, d) > 0.0) angle = 2.0 * std::numbers::pi - angle;
      }
    }
    order.emplace(angle, &sector);
  }

  m_sectors.reserve(order.size());
  for (const auto& [angle, sector] : order) {
    // The sectors are copied in angle order, and from here on they are named by their index in
    // this list; m_pairs holds such indices.
    m_sectors.push_back(*sector);
    const int c = static_cast<int>(m_sectors.size()) - 1;
    const VertexEdgeEnds& current = m_sectors.back();
    // Each passage of the polygon gives a pair: the sector it arrives by and the one it leaves by.
    // Sectors come in angle order, so either half can turn up first, and -1 marks the half still
    // missing. Arriving by sector 2 and leaving by sector 0 starts as (-1, 0) and becomes (2, 0).
    for (const VertexEdgeEnd* end : arriving) {
      DequeHalfedge* m = end->halfedge;
      if (current.contains(m)) {
        bool done = false;
        for (auto& pair : m_pairs) {
          if (pair.first == -1 && pair.second >= 0 &&
              m_sectors[static_cast<std::size_t>(pair.second)].contains(m->next)) {
            pair.first = c;
            done = true;
            break;
          }
        }
        if (!done) m_pairs.emplace_back(c, -1);
      } else if (current.contains(m->next)) {
        bool done = false;
        for (auto& pair : m_pairs) {
          if (pair.second == -1 && pair.first >= 0 &&
              m_sectors[static_cast<std::size_t>(pair.first)].contains(m)) {
            pair.second = c;
            done = true;
            break;
          }
        }
        if (!done) m_pairs.emplace_back(-1, c);
      }
    }
  }
  m_ok = 1;
}

int FanRelinker::face_index_of(const DequeHalfedge* h) const {
  return h != nullptr && h->face != nullptr ? m_builder->face_index_of(h->face->id) : -1;
}

// The order counts: (a, b) does not match a stored (b, a).
bool FanRelinker::is_pair(int a, int b) const {
  for (const auto& pair : m_pairs) {
    if (pair.first == a && pair.second == b) return true;
  }
  return false;
}

void FanRelinker::relink(FanLoopStarts& starts) {
  if (!ok()) return;
  // A half that was never found stays -1 and is skipped.
  for (const auto& [i, j] : m_pairs) {
    if (i >= 0) relink_sector(i, starts);
    if (j >= 0) relink_sector(j, starts);
  }

  // Lone layer ends.
  const int k = static_cast<int>(m_sectors.size());
  // A sector with a single untagged arriving end is joined to the single untagged leaving end of
  // the next sector. A pair is left alone, since there the polygon already runs on from one to the
  // other.
  for (int i = 0; i < k; ++i) {
    DequeHalfedge* r = single_untagged_arriving(m_sectors[static_cast<std::size_t>(i)]);
    if (r == nullptr) continue;
    // Neighbours wrap round the vertex: with 4 sectors, the one after 3 is 0 and the one before 0
    // is 3.
    const int next = (i + 1) % k;
    const int prev = (i + k - 1) % k;
    DequeHalfedge* out = single_untagged_leaving(m_sectors[static_cast<std::size_t>(next)]);
    if (out != nullptr && !is_pair(i, next)) {
      link(r, out);
      continue;
    }
    DequeHalfedge* s = single_untagged_leaving(m_sectors[static_cast<std::size_t>(prev)]);
    if (s != nullptr && !is_pair(i, prev) && s->twin != nullptr && r->twin != nullptr) {
      // Towards the previous sector the other sides are joined: the twin of the leaving edge
      // arrives at the centre, and the twin of the arriving edge goes on from there.
      link(s->twin, r->twin);
    }
  }

  // Layer boundary edges passing a vertex without an outline edge.
  bool outline_edge = false;
  const VertexEdgeEnd* last_boundary = nullptr;
  for (const VertexEdgeEnds& sector : m_sectors) {
    for (const VertexEdgeEnd& e : sector.ends) {
      if (e.tag == 1) outline_edge = true;
      if (e.tag == 2 && e.leaving) last_boundary = &e;
    }
  }
  // Without an end of tag 1 here, the face of the last leaving end of tag 2 is noted as touched,
  // so that merge_polygon_into_side registers its boundaries again. The centre is also given that
  // half-edge.
  if (!outline_edge && last_boundary != nullptr) {
    DequeHalfedge* h = last_boundary->halfedge;
    if (h->face != nullptr) {
      if (PlanarFace* face = m_builder->find_face(h->face->id)) {
        starts.touched_layer_faces.insert(face);
      }
    }
    m_centre->halfedge = h;
  }
}

void FanRelinker::relink_sector(int i, FanLoopStarts& starts) {
  const int k = static_cast<int>(m_sectors.size());
  const VertexEdgeEnds& sector = m_sectors[static_cast<std::size_t>(i)];
  // With two or more ends the edges of this sector lie on one another and need no neighbour. Below
  // this point the sector holds one end, and the tagged ends in the sectors on either side decide
  // what it is linked to.
  if (!has_fewer_than_two_ends(sector)) {
    relink_coincident(sector, starts);
    return;
  }
  if (sector.ends.empty()) return;
  const VertexEdgeEnd& e = sector.ends.front();
  const VertexEdgeEnds& next = m_sectors[static_cast<std::size_t>((i + 1) % k)];
  const VertexEdgeEnds& prev = m_sectors[static_cast<std::size_t>((i + k - 1) % k)];
  const bool union_mode = m_options->union_mode == 1;

  const VertexEdgeEnd* q = first_tagged_end(next);
  if (q != nullptr) {
    // Outside union mode only an end of tag 1 can be joined; next to another tagged end the
    // polygon's edge is left dangling and gets zipped away later.
    if (!union_mode && q->tag != 1) {
      e.close_as_dangling(starts.dangling);
    } else if (q->leaving) {
      join(e.arriving_halfedge(), q->halfedge, true, starts);
    } else {
      DequeHalfedge* qt = q->halfedge->twin;
      // The polygon's next edge and the edge before q's twin start at the same vertex, so a link
      // here would make the loop run out and back along one edge.
      const bool folds = qt != nullptr && qt->prev != nullptr && e.halfedge->next != nullptr &&
                         e.halfedge->next->origin == qt->prev->origin;
      if (q->sharp || !union_mode || folds) {
        e.close_as_dangling(starts.dangling);
        // zip_dangling_edge deletes a collected vertex whose half-edge is gone, so the centre has
        // to name an edge other than the dangling one.
        if (q->halfedge->next != nullptr) m_centre->halfedge = q->halfedge->next;
      } else if (qt != nullptr) {
        starts.push_start(qt, *m_options, face_index_of(qt));
        link(e.arriving_halfedge(), qt);
      }
    }
  }

  // Here the ends of the two neighbouring sectors are matched with each other across this one: the
  // untagged end of one side with the tagged end of the other, once in each direction.
  if (union_mode || q == nullptr) {
    const VertexEdgeEnd* a0 = first_untagged_end(next);
    const VertexEdgeEnd* a1 = first_tagged_end(next);
    const VertexEdgeEnd* b1 = first_tagged_end(prev);
    const VertexEdgeEnd* b0 = first_untagged_end(prev);
    if (b0 != nullptr && a1 != nullptr) link_across(*b0, *a1, false, starts);
    if (a0 != nullptr && b1 != nullptr) link_across(*a0, *b1, true, starts);
  }

  // The mirror image of the step for the next sector: an arriving tagged end runs into the
  // polygon's leaving edge. A leaving one is reached through its twin, and only in union mode when
  // it is not sharp.
  const VertexEdgeEnd* r = first_tagged_end(prev);
  if (r == nullptr) return;
  if (!union_mode && r->tag != 1) {
    e.close_as_dangling(starts.dangling);
  } else if (r->leaving) {
    if (r->sharp || !union_mode) return;
    DequeHalfedge* rt = r->halfedge->twin;
    if (rt == nullptr) return;
    starts.push_start(rt, *m_options, face_index_of(rt));
    link(rt, e.leaving_halfedge());
  } else {
    join(r->halfedge, e.leaving_halfedge(), false, starts);
  }
}

void FanRelinker::join(DequeHalfedge* p, DequeHalfedge* q, bool arriving_case,
                       FanLoopStarts& starts) {
  if (p == nullptr || q == nullptr) return;
  DequeHalfedge* start = nullptr;
  // Chooses which edge the new loop is traced from, and so which face it counts as coming from. In
  // union mode that is the tagged edge. Otherwise a negative side picks the tagged edge and any
  // other value the polygon's edge. The side tests read p->next and q->prev, so they must come
  // before the link that overwrites both.
  if (m_options->union_mode == 1) {
    start = arriving_case ? q : p;
  } else if (arriving_case) {
    const int side = p->point_side_at_corner(*p->next, q->target_vertex()->position);
    start = side < 0 ? q : p;
  } else {
    const int side = q->prev->point_side_at_corner(*q, p->origin->position);
    start = side < 0 ? p : q;
  }
  starts.push_start(start, *m_options, face_index_of(start));
  link(p, q);
}

void FanRelinker::relink_coincident(const VertexEdgeEnds& sector, FanLoopStarts& starts) {
  DequeHalfedge* last_leaving = nullptr;
  bool tagged_seen = false;
  for (std::size_t i = 0; i < sector.ends.size(); ++i) {
    const VertexEdgeEnd& end = sector.ends[i];
    // Tagged ends stay and untagged ones are closed as dangling, so one edge is left where several
    // coincide.
    if (end.tag != 0) {
      last_leaving = end.leaving_halfedge();
      tagged_seen = true;
      continue;
    }
    if (m_options->union_mode == 1 && sector.ends.size() == 2) {
      const VertexEdgeEnd& other = sector.ends[1 - i];
      // Takes the side of the other edge that runs the same way as this end, because
      // merge_coincident_edges does nothing unless both origin and target agree. With exactly two
      // ends, 1 - i is the other one.
      DequeHalfedge* o = other.leaving == end.leaving ? other.halfedge : other.halfedge->twin;
      if (o != nullptr) merge_coincident_edges(end.halfedge, o, m_builder->mesh());
    }
    end.close_as_dangling(starts.dangling);
  }
  // The untagged edges are about to disappear, so the centre is given a tagged half-edge that
  // stays.
  if (tagged_seen && last_leaving != nullptr) m_centre->halfedge = last_leaving;
  if (is_pair_with_common_origin(sector)) {
    const VertexEdgeEnd* t = first_tagged_end(sector);
    if (t != nullptr && t->tag == 1)
      starts.push_start(t->halfedge, *m_options, face_index_of(t->halfedge));
  }
}

void FanRelinker::link_across(const VertexEdgeEnd& x, const VertexEdgeEnd& y, bool f,
                              FanLoopStarts& starts) {
  // Changes no links and only files loop starts. The flag f names a direction at the centre, true
  // for leaving; fx and fy tell whether x and y run that way.
  const bool fx = f == x.leaving;
  const bool fy = f == y.leaving;
  if (m_options->union_mode == 1) {
    if (!(fy && y.sharp)) {
      // Traces x in direction f under the face of y's opposite direction. With f false, h arrives
      // at the centre and face_h leaves it.
      DequeHalfedge* h = fx ? x.halfedge : x.halfedge->twin;
      DequeHalfedge* face_h = fy ? y.halfedge->twin : y.halfedge;
      starts.push_start_as(h, face_h, *m_options, face_index_of(face_h));
    }
  } else if (!fy && y.tag == 1) {
    starts.push_start(x.halfedge->twin, *m_options, face_index_of(x.halfedge->twin));
    if (fx) starts.push_start_as(x.halfedge, y.halfedge, *m_options, face_index_of(y.halfedge));
  }
  if (!fx) starts.push_start(y.halfedge, *m_options, face_index_of(y.halfedge));
}

void take_over_related(DequeHalfedge* from, DequeHalfedge* to, DequeMesh& mesh) {
  if (from == nullptr || to == nullptr || from->related.empty()) return;
  // The ids move over as a whole, and the half-edge of the first one is made to refer back to the
  // new owner. For layer loops, LayerFaceMerge::run later sets the way back for each related id.
  to->related = from->related;
  if (DequeHalfedge* first = mesh.halfedge_at(*from->related.begin())) {
    first->related = {to->id};
  }
}

void merge_coincident_edges(DequeHalfedge* a, DequeHalfedge* b, DequeMesh& mesh) {
  if (a == nullptr || b == nullptr || a->origin != b->origin ||
      a->target_vertex() != b->target_vertex()) {
    return;
  }
  // Both sides of the edge hand over their related ids, each to the half-edge running the same
  // way.
  take_over_related(a, b, mesh);
  take_over_related(a->twin, b->twin, mesh);
}

// --- loop classification ---

LoopRecord trace_loop_record(const LoopStart& start, PlanarFaceBuilder& builder,
                             LoopClassification& classification, int side) {
  // Kind 0 marks a trace that did not close. It is what comes back when the walk meets a null
  // link, a vertex that is missing, a half-edge already visited, or the step limit.
  LoopRecord record{start.halfedge, nullptr, BoundingBox2D{}, 0, start.surface_index};
  DequeHalfedge* h = start.halfedge;
  DequeHalfedge* lowest = nullptr;
  DequeHalfedge* highest = nullptr;
  const std::size_t cap = builder.mesh().m_halfedges.size() + 1;
  bool closed = false;
  for (std::size_t steps = 0; h != nullptr && steps < cap; ++steps) {
    if (classification.is_visited(h->id) || h->origin == nullptr) return record;
    // Marking while walking lets classify_loops skip a later start that lies on the same loop.
    classification.visit(h->id);
    const Vec2d p = planar(h->origin);
    record.bounds.extend(p);
    if (lowest == nullptr) {
      lowest = highest = h;
    } else {
      const Vec2d lo = planar(lowest->origin);
      const Vec2d hi = planar(highest->origin);
      // Ties in y are settled by x, so the chosen vertex is a true extreme of the loop. There the
      // loop cannot bend inwards, and the turn at that corner tells the direction of the whole
      // loop.
      if (p.y < lo.y || (p.y == lo.y && p.x < lo.x)) lowest = h;
      if (p.y > hi.y || (p.y == hi.y && p.x > hi.x)) highest = h;
    }
    if (h->next == start.halfedge) {
      closed = true;
      break;
    }
    h = h->next;
  }
  if (!closed) return record;

  double value = lowest->xy_corner_cross();
  // A corner with next to no turn has no dependable sign, so the opposite extreme is asked
  // instead.
  if (std::fabs(value) < 1e-10) value = highest->xy_corner_cross();
  const bool hole = side == 0 ? value > 0.0 : value < 0.0;
  // Kind 1 is a hole and kind 2 an outer loop; which sign means a hole depends on the side.
  record.kind = hole ? 1 : 2;
  std::deque<PlanarFace>& faces = builder.faces();
  // A face index given with the start wins for either kind of loop. Without one, only an outer
  // loop looks up the face of its half-edge.
  const bool indexed =
      start.face_index >= 0 && static_cast<std::size_t>(start.face_index) < faces.size();
  if (indexed) {
    record.face = &faces[static_cast<std::size_t>(start.face_index)];
  } else if (!hole && start.halfedge->face != nullptr) {
    record.face = builder.find_face(start.halfedge->face->id);
  }
  return record;
}

bool zip_dangling_edge(DequeMesh& mesh, DequeHalfedge* p) {
  // The start must be the tip of a spike: the edge leaving the tip ends where the edge arriving at
  // it began. Anything else is refused before the mesh is changed.
  if (p == nullptr || p->next == nullptr || p->prev == nullptr ||
      p->next->origin != p->prev->origin) {
    return false;
  }
  std::vector<DequeVertex*> collected{p->origin};
  // q walks forwards from the tip and r backwards, so at each step the two lie on the same
  // stretch, one running each way.
  DequeHalfedge* q = p;
  DequeHalfedge* r = p->prev;
  const std::size_t cap = mesh.m_halfedges.size();
  for (std::size_t steps = 0;; ++steps) {
    if (steps > cap || q == nullptr || r == nullptr) return false;
    // The next pair is read before the removals, so the walk does not depend on what removal does
    // to the links.
    DequeHalfedge* q_next = q->next;
    DequeHalfedge* r_prev = r->prev;
    mesh.remove_halfedge(q);
    if (r != q) mesh.remove_halfedge(r);
    DequeHalfedge* qt = q->twin;
    DequeHalfedge* rt = r->twin;
    // With both sides of the spike gone, the half-edges that lay across from them become each
    // other's twins, and the faces beyond stay connected. Where q and r are each other's twins
    // there is nothing beyond to join.
    if (qt != nullptr && rt != nullptr && qt != r && rt != q) {
      qt->twin = rt;
      rt->twin = qt;
    }
    q = q_next;
    if (q == r) break;
    // Past the end of the spike (the two sides part) the rest of the loop stays: close it.
    if (q == nullptr || r_prev == nullptr || q->next == nullptr ||
        q->next->origin != r_prev->origin) {
      if (q != nullptr && r_prev != nullptr) {
        link(r_prev, q);
        if (q->origin != nullptr) q->origin->halfedge = q;
      }
      break;
    }
    collected.push_back(q->origin);
    r = r_prev;
    if (q == p) break;
  }
  for (DequeVertex* v : collected) {
    // Only vertices left without a living half-edge are deleted; one that another edge still uses,
    // such as the point where the spike joined the loop, remains.
    if (v != nullptr && (v->halfedge == nullptr || mesh.is_halfedge_deleted(v->halfedge))) {
      mesh.m_deleted_vertices.insert(v->id);
    }
  }
  return true;
}

std::optional<LoopClassification> classify_loops(const FanLoopStarts& starts,
                                                 PlanarFaceBuilder& builder,
                                                 const PlanarFaceOptions& options) {
  LoopClassification c(builder.mesh());
  auto trace_all = [&](const std::vector<LoopStart>& list, bool outline) {
    for (const LoopStart& start : list) {
      if (start.halfedge == nullptr || c.is_visited(start.halfedge->id)) continue;
      if (!c.file(trace_loop_record(start, builder, c, options.side), outline)) return false;
    }
    return true;
  };
  // Other starts are traced first, so a loop with starts in both lists is filed as an outline. A
  // record that file turns down ends the classification without a result.
  if (!trace_all(starts.other_starts, true) || !trace_all(starts.layer_starts, false)) {
    return std::nullopt;
  }
  for (DequeHalfedge* h : starts.dangling) {
    // Zipping waits until the loops are traced: a dangling edge that turned out to belong to a
    // traced loop is kept, and one removed along with an earlier spike is passed over.
    if (c.is_visited(h->id) || builder.is_halfedge_deleted(h->id)) continue;
    if (!zip_dangling_edge(builder.mesh(), h)) return std::nullopt;
  }
  return c;
}

// --- layer face merge ---

bool LayerFaceMerge::is_free_id(const LoopClassification& c, const DequeHalfedge* h) const {
  // Null counts as not free, so callers can pass the twin or first half-edge of a loop without
  // checking it first.
  return h != nullptr && is_free(h->id, c, m_builder->mesh().m_deleted_halfedges);
}

std::optional<LoopClassification> LayerFaceMerge::run(PlanarFace& polygon,
                                                      const FanLoopStarts& starts,
                                                      const FaceContainment& containment) {
  // The passes below build on one another. Each files loops into the same classification and skips
  // half-edges that an earlier one has claimed or deleted, so changing their order changes which
  // pass gets a loop.
  std::optional<LoopClassification> result = classify_loops(starts, *m_builder, *m_options);
  if (!result) return result;
  LoopClassification& c = *result;
  DequeMesh& mesh = m_builder->mesh();

  // Related half-edges point back at the layer loops.
  for (const LoopRecord& record : c.layer_loops) {
    for_each_in_loop(record.halfedge, mesh, [&](DequeHalfedge* h) {
      for (DequeHalfedge* x : {h, h->twin}) {
        if (x == nullptr) continue;
        for (int id : x->related) {
          if (DequeHalfedge* r = mesh.halfedge_at(id)) r->related = {x->id};
        }
      }
    });
  }

  file_inner_loop_owners(c);
  note_replaced_faces(c, polygon);
  merge_into_container(c, polygon, containment);
  drop_classified_holes_of_outline_loops(c);
  place_polygon_holes(c, polygon, containment);
  handle_covered_faces(c, polygon, containment);
  if (m_options->union_mode == 0) dissolve_internal_edges(c);
  c.touched_layer_faces = starts.touched_layer_faces;
  return result;
}

void LayerFaceMerge::file_inner_loop_owners(LoopClassification& c) {
  // Faces whose holes were rebuilt need their outer loop filed as well. The owners are collected
  // first, so nothing is filed while the inner loops are being iterated.
  std::vector<PlanarFace*> owners;
  for (const LoopRecord& record : c.inner_loops) {
    PlanarFace* owner = nullptr;
    if (record.halfedge->face != nullptr) owner = m_builder->find_face(record.halfedge->face->id);
    if (owner == nullptr) owner = record.face;
    if (owner != nullptr) owners.push_back(owner);
  }
  for (PlanarFace* owner : owners) {
    DequeHalfedge* first = owner->first_halfedge();
    // The outer loop may have been traced already, or filed for another hole of the same owner.
    if (!is_free_id(c, first)) continue;
    if (owner->kind == 1) {
      c.file_outline_loop(first, owner->surface_index(), owner);
    } else {
      c.file_layer_loop(first, owner->surface_index(), owner);
    }
  }
}

void LayerFaceMerge::note_replaced_faces(LoopClassification& c, PlanarFace& polygon) {
  for (const LoopRecord& record : c.layer_loops) {
    const DequeFace* face = record.halfedge->face;
    if (face == nullptr) continue;
    // A face the builder manages can be used again under its index; one that exists only in the
    // mesh is marked as deleted.
    if (PlanarFace* managed = m_builder->find_face(face->id)) {
      c.layer_reuse.insert(managed->index);
    } else {
      c.deleted_faces.insert(face->id);
    }
  }
  for (const LoopRecord& record : c.outline_loops) {
    if (record.face != nullptr) c.outline_reuse.insert(record.face->index);
  }
  // The polygon's own face and the face across its outer edge are given up.
  // merge_polygon_into_side later takes the ids of faces that still have a loop record off this
  // list.
  c.deleted_faces.insert(polygon.face_id());
  DequeHalfedge* first = polygon.first_halfedge();
  if (first != nullptr && first->twin != nullptr && first->twin->face != nullptr) {
    c.deleted_faces.insert(first->twin->face->id);
  }
}

void LayerFaceMerge::merge_into_container(LoopClassification& c, PlanarFace& polygon,
                                          const FaceContainment& containment) {
  if (!containment.container) return;
  PlanarFace* container = containment.container->face;
  DequeHalfedge* first = polygon.first_halfedge();
  // Applies only when the polygon lies wholly within the container: neither outer loop has been
  // claimed, and the two share no edges.
  if (container == nullptr || first == nullptr || !is_free_id(c, first->twin) ||
      !is_free_id(c, container->first_halfedge()) || containment.container->shares_loop != 0) {
    return;
  }
  // In union mode the new layer loop takes the container's surface, otherwise it keeps the
  // polygon's.
  const int surface =
      m_options->union_mode == 1 ? container->surface_index() : polygon.surface_index();
  if (container->kind == 1) {
    // The polygon becomes a layer loop of its own, its other side becomes a hole of the container,
    // and the container's outer loop is filed so that it survives. Only an outline container also
    // enters the hole in the profile.
    c.file_layer_loop_with_box(first, surface, polygon.bounds);
    container->add_inner_loop(first->twin, c, m_builder->profile(), *m_options);
    c.file_outline_loop(container->first_halfedge(), container->surface_index(), container);
    c.outline_reuse.insert(container->index);
    m_builder->profile().add_loop(first->twin, container->index);
  } else if (m_options->union_mode == 1) {
    c.file_layer_loop_with_box(first, surface, polygon.bounds);
    container->add_inner_loop(first->twin, c, m_builder->profile(), *m_options);
    c.file_layer_loop(container->first_halfedge(), container->surface_index(), container);
    c.layer_reuse.insert(container->index);
  }
}

void LayerFaceMerge::drop_classified_holes_of_outline_loops(LoopClassification& c) {
  std::set<int> done;
  for (const LoopRecord& record : c.outline_loops) {
    // Several loops can come from one face; its holes are sorted out once.
    if (record.face == nullptr || !done.insert(record.face->index).second) continue;
    record.face->drop_classified_holes(c);
  }
}

void LayerFaceMerge::place_polygon_holes(LoopClassification& c, PlanarFace& polygon,
                                         const FaceContainment& containment) {
  DequeMesh& mesh = m_builder->mesh();
  for (const HoleLoop& hole : polygon.holes) {
    // A hole reached by the tracing was cut by existing edges and already has its loops.
    if (c.is_visited(hole.loop->id) || mesh.is_halfedge_deleted(hole.loop)) continue;
    auto it = containment.inner_containers.find(hole.loop->id);
    PlanarFace* container = it != containment.inner_containers.end() ? it->second.face : nullptr;
    // The iterator is read only after container is known to be set, which implies that the lookup
    // succeeded. A layer container counts only in union mode.
    const bool usable = container != nullptr && it->second.shares_loop == 0 &&
                        (container->kind == 1 || m_options->union_mode == 1);
    if (!usable || hole.loop->twin == nullptr) {
      // With nothing around the hole to take it in, its edges are removed and no boundary is left
      // there.
      mesh.remove_edge_chain(hole.loop);
      continue;
    }
    const bool outline = container->kind == 1;
    // Inside the hole the container carries on, so the hole's twin becomes an outer loop with the
    // container's surface.
    c.file_outer_loop(hole.loop->twin, container, hole.bounds, container->surface_index(), outline);
    (outline ? c.outline_reuse : c.layer_reuse).insert(container->index);
    // The twin claimed the hole's start above: the hole is filed directly.
    c.add_inner_loop({hole.loop, nullptr, hole.bounds, 0, -1});
    if (!outline && is_free_id(c, container->first_halfedge())) {
      c.file_layer_loop(container->first_halfedge(), container->surface_index(), container);
    }
  }
}

void LayerFaceMerge::retire_covered_face(LoopClassification& c, PlanarFace& face,
                                         PlanarFace& polygon) {
  // The face's area passes to the layer: its loop is filed as a layer loop on the polygon's
  // surface and its holes are released. Its index goes into outline_reuse without an outline loop,
  // so merge_polygon_into_side ends up clearing its flag.
  m_builder->remove_profile_loop(face.first_halfedge());
  c.deleted_faces.insert(face.face_id());
  c.outline_reuse.insert(face.index);
  c.file_layer_loop_with_box(face.first_halfedge(), polygon.surface_index(), face.bounds);
  face.release_holes(m_builder->profile(), c);
}

void LayerFaceMerge::handle_covered_faces(LoopClassification& c, PlanarFace& polygon,
                                          const FaceContainment& containment) {
  for (PlanarFace* face : containment.covered_faces) {
    if (!is_free_id(c, face->first_halfedge())) continue;
    // In union mode a covered outline face stays as it is and is only filed so that it is kept;
    // otherwise the polygon takes its place.
    if (m_options->union_mode == 1) {
      c.file_outline_loop(face->first_halfedge(), face->surface_index(), face);
      c.outline_reuse.insert(face->index);
    } else {
      retire_covered_face(c, *face, polygon);
    }
  }
  if (!containment.container) return;
  PlanarFace* container = containment.container->face;
  if (container == nullptr || !is_free_id(c, container->first_halfedge())) return;
  DequeMesh& mesh = m_builder->mesh();
  DequeHalfedge* outer_twin =
      polygon.first_halfedge() != nullptr ? polygon.first_halfedge()->twin : nullptr;
  // The polygon runs along the container's whole outline, so the two cover the same area. The
  // outer side of the polygon goes, and the container is handled like a covered face.
  if (container->kind == 1 && containment.container->shares_loop != 0) {
    if (outer_twin != nullptr) mesh.delete_loop_halfedges(outer_twin);
    retire_covered_face(c, *container, polygon);
  }
  // The surrounding layer face already covers the polygon, so its outer edges would separate
  // nothing and are removed.
  if (m_options->union_mode == 0 && container->kind == 0 && outer_twin != nullptr) {
    mesh.remove_edge_chain(outer_twin);
  }
}

void LayerFaceMerge::dissolve_internal_edges(LoopClassification& c) {
  DequeMesh& mesh = m_builder->mesh();
  // A managed layer face across a new layer loop is filed too, so that an edge the two share
  // is found below.
  std::vector<PlanarFace*> neighbours;
  for (const LoopRecord& record : c.layer_loops) {
    for_each_in_loop(record.halfedge, mesh, [&](DequeHalfedge* s) {
      const DequeFace* across = s->face_across();
      if (across == nullptr || across->attribute != m_options->layer_key) return;
      PlanarFace* face = m_builder->find_face(across->id);
      if (face != nullptr && face->kind == 0 && !mesh.is_face_id_deleted(across->id)) {
        neighbours.push_back(face);
      }
    });
  }
  for (PlanarFace* face : neighbours) {
    // Its start is often claimed already as the twin of a hole loop: filed directly.
    if (!is_free_id(c, face->first_halfedge()) || !c.layer_reuse.insert(face->index).second) {
      continue;
    }
    c.layer_loops.insert({face->first_halfedge(), face, face->bounds, 0, face->surface_index()});
  }
  // Inner loops are added after the layer loops, so their surface wins for a half-edge that lies
  // in both.
  SurfaceById surface_of;
  for (const LoopSet* set : {&c.layer_loops, &c.inner_loops}) {
    for (const LoopRecord& record : *set) {
      for_each_in_loop(record.halfedge, mesh,
                       [&](DequeHalfedge* h) { surface_of.add(h->id, record.surface_index); });
    }
  }
  surface_of.finish();
  // Edges are collected first and cut afterwards, because cutting changes the next links that the
  // walks follow.
  std::vector<DequeHalfedge*> collected;
  for (const LoopRecord& record : c.layer_loops) {
    for_each_in_loop(record.halfedge, mesh, [&](DequeHalfedge* s) {
      if (s->twin == nullptr || s->face == nullptr) return;
      const int* twin_surface = surface_of.find(s->twin->id);
      // An edge is internal when both its sides lie in filed loops of the same surface and its
      // face belongs to the layer. Between different surfaces the edge stays as a boundary.
      if (twin_surface == nullptr || s->face->attribute != m_options->layer_key ||
          mesh.is_halfedge_deleted(s) || record.surface_index != *twin_surface) {
        return;
      }
      collected.push_back(s);
    });
  }
  for (DequeHalfedge* s : collected) {
    DequeHalfedge* t = s->twin;
    // Both halves of an edge are often collected; when the second one comes up, the first has
    // already removed it.
    if (mesh.is_halfedge_deleted(s) || t == nullptr || mesh.is_halfedge_deleted(t)) continue;
    DequeVertex* origin = s->origin;
    DequeVertex* target = s->target_vertex();
    // For s from A to B, the edge arriving at B before t is joined to the one after s, and
    // likewise at A. If t follows s directly, B was a dead end and is deleted. The vertices are
    // given new half-edges before s and t are dropped.
    if (s->next == t) {
      mesh.m_deleted_vertices.insert(target->id);
    } else {
      link(t->prev, s->next);
      target->halfedge = s->next;
    }
    if (s->prev == t) {
      mesh.m_deleted_vertices.insert(origin->id);
    } else {
      link(s->prev, t->next);
      origin->halfedge = t->next;
    }
    mesh.drop_halfedge(s);
    mesh.drop_halfedge(t);
  }
  if (collected.empty()) return;

  // Cutting an edge between two loops fuses them, so two records can now describe one loop. Each
  // surviving record gathers its half-edges, and a later record that starts on one of them is
  // erased, as is one whose start was cut away.
  std::set<int> gathered;
  for (const LoopRecord& record : c.inner_loops) {
    for_each_in_loop(record.halfedge, mesh, [&](DequeHalfedge* h) { gathered.insert(h->id); });
  }
  for (auto it = c.layer_loops.begin(); it != c.layer_loops.end();) {
    if (mesh.is_halfedge_deleted(it->halfedge) || gathered.count(it->halfedge->id) != 0) {
      it = c.layer_loops.erase(it);
      continue;
    }
    for_each_in_loop(it->halfedge, mesh, [&](DequeHalfedge* h) { gathered.insert(h->id); });
    ++it;
  }
}

std::optional<LoopClassification> merge_layer_polygon(PlanarFaceBuilder& builder,
                                                      const FanLoopStarts& starts,
                                                      PlanarFace& polygon,
                                                      const FaceContainment& containment,
                                                      const PlanarFaceOptions& options) {
  LayerFaceMerge merge(builder, options);
  return merge.run(polygon, starts, containment);
}

// --- one polygon, end to end ---

namespace {

// A new mesh face for a traced loop, with the attributes of `like`.
DequeFace* make_face(DequeMesh& mesh, const LoopRecord& record, const DequeFace& like,
                     int attribute) {
  DequeFace* face = mesh.add_face(record.surface_index, like.component, like.part, 1, attribute);
  // Without a surface in the mesh to refer to, the face takes its normal from the model face.
  if (mesh.surface_at(record.surface_index) == nullptr) face->normal = like.normal;
  face->first = record.halfedge;
  mesh.assign_loop_to_face(record.halfedge, face);
  return face;
}

bool loop_reaches(const DequeHalfedge* start, const DequeHalfedge* target) {
  bool found = false;
  walk_loop(start, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    // The flag is overwritten at each step, so the visitor has to end the walk on a hit or the
    // next half-edge would reset it.
    found = &h == target;
    return !found;
  });
  return found;
}

}  // namespace

bool merge_polygon_into_side(PlanarFaceBuilder& builder, DequeFace& polygon_face) {
  DequeMesh& mesh = builder.mesh();
  const PlanarFaceOptions& options = builder.options;
  // The polygon handed to the snapping is the other side of the face: its loops run like
  // holes of the side, so that loops along an existing face's loops run against them.
  if (polygon_face.first == nullptr || polygon_face.first->twin == nullptr) return false;
  PlanarPolygon polygon{polygon_face.first->twin, {}};
  for (DequeHalfedge* hole : polygon_face.inner_loops) {
    if (hole == nullptr || hole->twin == nullptr) return false;
    polygon.holes.push_back(hole->twin);
  }

  std::optional<SnapVertexMap> stars = snap_polygon_to_faces(polygon, builder, options);
  if (!stars) return false;

  // A temporary record with index -1 that is not among the builder's faces; it gives the polygon
  // the same queries as a managed face.
  PlanarFace record(&polygon_face, -1, 0);
  for (DequeHalfedge* hole : polygon_face.inner_loops) record.attach_loop(hole);
  // Edges removed and vertices moved by this merge lie at the polygon.
  builder.note_touched(record.bounds);
  const FaceContainment containment = find_containment(record, builder, *stars, options);

  FanLoopStarts starts;
  for (auto& [id, entry] : stars->entries) {
    for (const auto& [key, sector] : entry.ends.entries) {
      if (sector.far_vertex == nullptr) return false;
    }
    FanRelinker relinker(entry.ends, builder, options);
    // Fans are relinked one after the other, and one that cannot be set up ends the whole merge.
    if (!relinker.ok()) return false;
    relinker.relink(starts);
  }

  std::optional<LoopClassification> merged =
      merge_layer_polygon(builder, starts, record, containment, options);
  if (!merged) return false;
  LoopClassification& c = *merged;
  for (const LoopSet* set : {&c.layer_loops, &c.outline_loops}) {
    for (const LoopRecord& r : *set) {
      // A face that still has a loop record lives on, so its id must not be passed to
      // delete_swallowed_faces.
      if (r.face != nullptr) c.deleted_faces.erase(r.face->face_id());
    }
  }

  std::multiset<FaceBoxArea> made;
  auto make_or_reuse = [&](const LoopSet& loops, std::set<int>& reuse, int kind) {
    for (const LoopRecord& r : loops) {
      PlanarFace* face = nullptr;
      // A face is reused once. If the merge cuts a face into two loops, the first keeps the
      // existing face and erases its index, and the second gets a new one.
      if (r.face != nullptr && reuse.count(r.face->index) != 0) {
        face = r.face;
        face->reset_outer_loop(r, mesh.m_deleted_halfedges, c, builder.profile(), options);
        reuse.erase(face->index);
        if (kind == 1) c.deleted_faces.erase(face->face_id());
      } else {
        // A layer face takes the polygon's attributes; an outline face those of the face it
        // came from.
        const DequeFace* like = &polygon_face;
        if (kind == 1) {
          if (r.face != nullptr && r.face->face != nullptr) {
            like = r.face->face;
          } else if (r.halfedge->face != nullptr) {
            like = r.halfedge->face;
          }
        }
        const int attribute = kind == 0 ? options.layer_key : like->attribute;
        face = builder.add_face(make_face(mesh, r, *like, attribute), kind);
      }
      if (kind == 0) c.touched_layer_faces.insert(face);
      made.emplace(face);
    }
  };
  make_or_reuse(c.outline_loops, c.outline_reuse, 1);
  make_or_reuse(c.layer_loops, c.layer_reuse, 0);
  // Indices still left here belong to outline faces that no loop claimed, such as those retired by
  // retire_covered_face.
  for (int index : c.outline_reuse) {
    if (index >= 0 && static_cast<std::size_t>(index) < builder.faces().size()) {
      builder.faces()[static_cast<std::size_t>(index)].clear_flag();
    }
  }

  // The outer loops of the made faces stay as they are while the holes find their faces.
  LoopRayIndexCache outer_tests;
  for (const LoopRecord& r : c.inner_loops) {
    if (mesh.is_halfedge_deleted(r.halfedge)) continue;
    const Vec2d p = planar(r.halfedge->origin);
    PlanarFace* holder = nullptr;
    for (const FaceBoxArea& candidate : made) {
      PlanarFace* face = candidate.face;
      // The first made face whose box holds the hole and whose outer loop contains its first
      // vertex takes it. The box test spares most of the costlier point tests.
      if (box_inside(r.bounds, face->bounds) &&
          outer_tests.point_in_profile_robust(*face->first_halfedge(), p, options.side == 1) == 1) {
        holder = face;
        break;
      }
    }
    // A hole that fits in none of the made faces fails the merge.
    if (holder == nullptr) return false;
    if (holder->kind == 1) builder.profile().add_loop(r.halfedge, holder->index);
    holder->attach_loop(r.halfedge);
  }

  // Runs after the faces are made and the holes handed out, when the deleted list no longer names
  // the faces that were reused.
  builder.delete_swallowed_faces(c);
  builder.register_layer_boundaries(c.touched_layer_faces, options);

  // The polygon's other side is stale once it bounds nothing: neither the outer loop of its
  // face nor one of that face's holes.
  DequeHalfedge* outer_twin = polygon.outer->twin;
  if (outer_twin != nullptr && !mesh.is_halfedge_deleted(outer_twin) &&
      outer_twin->face != nullptr && !loop_reaches(outer_twin->face->first, outer_twin)) {
    const PlanarFace* holder = builder.find_face(outer_twin->face->id);
    const bool is_hole = holder != nullptr && holder->has_hole_through(outer_twin);
    if (!is_hole) mesh.delete_loop_halfedges(outer_twin);
  }
  return true;
}

}  // namespace KestGeometry

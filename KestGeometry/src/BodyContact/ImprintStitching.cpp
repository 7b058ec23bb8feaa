/*
 * Stitches two touching cylinder regions along their imprint segments, either into one body or as
 * partners. Both routes start each segment with a region map, which holds corner half-edges by
 * vertex id, and a set of half-edge ids to dissolve. Joining crosses the corners over at each
 * region vertex and then hands the two held faces, or copies of them, to the loops that result.
 * Partnering splices copied half-edges into the loops, links facing faces, and splits the shared
 * vertices after the last segment. Deletion only marks ids, so the links of a removed half-edge
 * are still read afterwards.
 */
#include "KestGeometry/src/BodyContact/ImprintStitching.h"

#include <array>

#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/BodyContact/SpliceRecords.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

bool is_deleted(const DequeMesh& mesh, const DequeHalfedge* h) {
  return h == nullptr || mesh.is_halfedge_deleted(h);
}

// The ring around v (from its outgoing half-edge) meets h.
bool ring_contains(const DequeVertex* v, const DequeHalfedge* h) {
  bool found = false;
  if (v == nullptr) return false;
  walk_ring(v->halfedge, kLoneRingStepCap, [&](DequeHalfedge& q) {
    found = &q == h;
    return !found;
  });
  return found;
}

using IdPairs = std::set<std::pair<int, int>>;

// Turns around h's origin (h -> h.prev.twin) until a live half-edge; null when none is met
// within `cap` turns.
DequeHalfedge* first_live_in_ring(const DequeMesh& mesh, DequeHalfedge* h, std::size_t cap) {
  // The cap ends the search when every half-edge of a closed ring is deleted, since the links
  // themselves would never run out.
  for (std::size_t turns = 0; h != nullptr && turns <= cap; ++turns) {
    if (!mesh.is_halfedge_deleted(h)) return h;
    h = h->prev != nullptr ? h->prev->twin : nullptr;
  }
  return nullptr;
}

void collect_loop_splices(DequeHalfedge* h0, DequeFace* other, std::map<int, RegionRecord>& map,
                          std::vector<SpliceRecord>& splices, IdPairs& pairs) {
  // This walk only collects; linking is left to apply_splices, after both faces' loops have been
  // walked. A return inside the callback skips one half-edge and does not stop the walk.
  walk_loop(h0, kLoneLoopStepCap, [&](DequeHalfedge& q) {
    DequeVertex* target = q.target_vertex();
    if (q.generator || q.origin == nullptr || target == nullptr) return;
    auto at_origin = map.find(q.origin->id);
    auto at_target = map.find(target->id);
    if (at_origin == map.end() || at_target == map.end()) return;
    SpliceRecord record(&q, other);
    if (record.choose_corners(at_origin->second, at_target->second)) {
      record.classify();
      if (!record.is_degenerate()) splices.push_back(record);
      return;
    }
    const DequeHalfedge* d = record.origin_incoming();
    // Here d already runs back from q's target to q's origin, so an opposite half-edge exists and
    // the two are paired without making copies.
    if (d != nullptr && !d->generator && d->origin == target && d->target_vertex() == q.origin) {
      pairs.emplace(q.id, d->id);
    }
  });
}

void apply_splices(std::vector<SpliceRecord>& splices, DequeMesh& mesh, std::set<int>& ids,
                   IdPairs& pairs) {
  SpliceLinkMap links;
  for (SpliceRecord& record : splices) {
    DequeHalfedge* e = record.edge();
    if (e->twin == nullptr) continue;
    DequeHalfedge* s = mesh.copy_halfedge(e->id);
    DequeHalfedge* t = mesh.copy_halfedge(e->twin->id);
    t->generator = s->generator;
    record.splice(s, t, pairs, links);
    ids.insert(s->id);
  }
  // Linking waits until all records have entered their ends, because two copies that meet at a
  // vertex must be linked to each other and the second is unknown while the first is spliced.
  // Where only one arrived, a fallback neighbour completes the chain; without one the links stay
  // as they are.
  for (auto& [vertex, link] : links) {
    if (link.incoming != nullptr && link.outgoing != nullptr) {
      DequeHalfedge::link_next(*link.incoming, *link.outgoing);
    } else if (link.outgoing != nullptr && link.fallback_predecessor != nullptr) {
      DequeHalfedge::link_next(*link.fallback_predecessor, *link.outgoing);
    } else if (link.incoming != nullptr && link.fallback_successor != nullptr) {
      DequeHalfedge::link_next(*link.incoming, *link.fallback_successor);
    }
  }
}

class SegmentPartnerContext {
 public:
  SegmentPartnerContext(DequeMesh& mesh, CylinderMarkSets& collected)
      : m_mesh(mesh), m_collected(collected) {}

  bool partner_segment(ImprintSegment& segment);
  bool split_region_vertices();

 private:
  IdPairs splice_face_loops(RegionMap& map, std::set<int>& ids, ImprintSegment& segment);
  bool dissolve_and_partner(const std::set<int>& ids, const IdPairs& pairs, DequeFace* f0,
                            DequeFace* f1);

  DequeMesh& m_mesh;
  CylinderMarkSets& m_collected;
  std::map<int, RegionRecord> m_regions;
};

bool SegmentPartnerContext::partner_segment(ImprintSegment& segment) {
  std::set<int> ids;
  RegionMap map = build_region_map(segment, ids, m_collected, 1);
  if (!map.valid) return false;
  const DequeHalfedge* h0 = segment.halfedge(0, 0);
  const DequeHalfedge* h1 = segment.halfedge(1, 0);
  if (h0 == nullptr || h1 == nullptr || h0->face == nullptr || h1->face == nullptr) return false;
  const IdPairs pairs = splice_face_loops(map, ids, segment);
  if (!dissolve_and_partner(ids, pairs, h0->face, h1->face)) return false;
  // emplace keeps the first record of a vertex, so a vertex shared by two segments is split once.
  for (const auto& [key, record] : map.regions) m_regions.emplace(key, record);
  return true;
}

// Both first half-edges and their faces must be non-null; partner_segment checks this before the
// call.
IdPairs SegmentPartnerContext::splice_face_loops(RegionMap& map, std::set<int>& ids,
                                                 ImprintSegment& segment) {
  DequeFace* f0 = segment.halfedge(0, 0)->face;
  DequeFace* f1 = segment.halfedge(1, 0)->face;
  std::vector<SpliceRecord> splices;
  IdPairs pairs;
  collect_loop_splices(f0->first, f1, map.regions, splices, pairs);
  collect_loop_splices(f1->first, f0, map.regions, splices, pairs);
  apply_splices(splices, m_mesh, ids, pairs);
  // Both ids of a pair join the work list, so the dissolve visits the loops on both sides and
  // settles their faces before partners are set.
  for (const auto& [a, b] : pairs) {
    ids.insert(a);
    ids.insert(b);
  }
  return pairs;
}

bool SegmentPartnerContext::dissolve_and_partner(const std::set<int>& ids, const IdPairs& pairs,
                                                 DequeFace* f0, DequeFace* f1) {
  std::set<int> skip;
  std::set<int> faces;
  HeldFace first{f0, false};
  HeldFace second{f1, false};
  for (int id : ids) {
    if (!dissolve_halfedge_face(m_mesh, id, skip, faces, first, second)) return false;
  }
  // Partners are linked only after the dissolve, because it may move a loop onto a copied face,
  // whose partner starts at -1.
  for (const auto& [a, b] : pairs) {
    DequeHalfedge* ha = m_mesh.halfedge_at(a);
    DequeHalfedge* hb = m_mesh.halfedge_at(b);
    if (ha == nullptr || hb == nullptr || ha->face == nullptr || hb->face == nullptr) continue;
    ha->face->partner = hb->face->id;
    hb->face->partner = ha->face->id;
  }
  return m_mesh.process_connected_face_sets(faces);
}

bool SegmentPartnerContext::split_region_vertices() {
  const std::size_t cap = m_mesh.m_halfedges.size();
  for (auto& [key, record] : m_regions) {
    if (key < 0 || key >= static_cast<int>(m_mesh.m_vertices.size())) return false;
    if (record.second.size() < 2 || record.second[0] == nullptr) return false;
    // V is used again after add_vertex, so the vertex storage must not relocate its elements when
    // it grows.
    DequeVertex& V = m_mesh.m_vertices[static_cast<std::size_t>(key)];
    const Vec3 at = V.position;
    DequeVertex* N = m_mesh.add_vertex(at.x, at.y, at.z);
    DequeHalfedge* h = first_live_in_ring(m_mesh, record.second[1], cap);
    if (h == nullptr) return false;
    // The ring reached from second[1] goes to N, while second[0] stays with its origin. When that
    // origin is V, this makes the later search for V's live half-edge start in the ring that
    // stays.
    if (record.second[0]->origin != nullptr) record.second[0]->origin->halfedge = record.second[0];
    N->halfedge = h;
    if (!m_mesh.set_ring_origin(N, h)) return false;
    DequeHalfedge* kept = first_live_in_ring(m_mesh, V.halfedge, cap);
    if (kept == nullptr) return false;
    V.halfedge = kept;
    V.update_nonplanar_face_normals();
    N->update_nonplanar_face_normals();
  }
  return true;
}

}  // namespace

SegmentJoinContext::SegmentJoinContext(DequeMesh& mesh, BrepSurfaceData* first,
                                       BrepSurfaceData* second, CylinderMarkSets& collected,
                                       std::set<int>& folded)
    : m_mesh(mesh), m_surfaces{first, second}, m_collected(collected), m_folded(folded) {}

int SegmentJoinContext::surface_index(int side) const {
  const BrepSurfaceData* s = m_surfaces[static_cast<std::size_t>(side)];
  return s != nullptr ? s->index : -1;
}

bool SegmentJoinContext::close_regions(RegionMap& map) {
  for (auto& [key, record] : map.regions) {
    if (m_mesh.is_vertex_id_deleted(key)) continue;
    // The first flag says whether the region is finished, the second whether the whole join may go
    // on.
    const auto [handled, ok] = repair_three_edge_region(m_mesh, record);
    if (!ok) return false;
    if (handled) continue;
    std::vector<DequeHalfedge*>& A = record.first;
    std::vector<DequeHalfedge*>& B = record.second;
    if (A.size() != 2 || B.size() != 2) return false;
    for (DequeHalfedge* h : {A[0], A[1], B[0], B[1]}) {
      if (h == nullptr || h->next == nullptr || h->origin == nullptr) return false;
    }
    // If B[1] ends where A[0] starts, linking A[0] to B[1] closes a two-edge loop that
    // remove_two_gon will take away. The vertex is therefore reseated before the links change.
    if (B[1]->target_vertex()->id == A[0]->origin->id) m_mesh.reseat_outgoing_halfedge(B[1]);
    if (B[0]->target_vertex()->id == A[1]->origin->id) m_mesh.reseat_outgoing_halfedge(B[0]);
    DequeHalfedge::link_next(*A[0], *B[1]);
    DequeHalfedge::link_next(*A[1], *B[0]);
    const bool r0 = remove_two_gon(m_mesh, A[0], m_folded, surface_index(0));
    const bool r1 = remove_two_gon(m_mesh, A[1], m_folded, surface_index(1));
    // Once a two-edge loop has gone, its outer twins are joined and the vertex may need only one
    // unzip. If both loops were longer, each outgoing half-edge duplicates its origin instead.
    if (r0 || r1) {
      if (!unzip_region_vertex(m_mesh, record)) return false;
    } else if (!B[0]->duplicate_origin(m_mesh) || !B[1]->duplicate_origin(m_mesh)) {
      return false;
    }
  }
  return true;
}

bool SegmentJoinContext::dissolve_between(const std::set<int>& ids, DequeFace* f0, DequeFace* f1) {
  std::set<int> processed;
  std::array<HeldFace, 2> held{HeldFace{f0, false}, HeldFace{f1, false}};
  for (int id : ids) {
    // Passing the collected set as `faces` adds each face that a loop takes to the caller's
    // across-face ids.
    if (!dissolve_halfedge_face(m_mesh, id, processed, m_collected.second, held[0], held[1])) {
      return false;
    }
  }
  for (std::size_t side = 0; side < 2; ++side) {
    if (held[side].kept || held[side].face == nullptr) continue;
    m_mesh.m_deleted_faces.insert(held[side].face->id);
    if (m_surfaces[side] != nullptr) m_surfaces[side]->faces.erase(held[side].face->id);
  }
  return true;
}

bool join_imprint_segments(std::vector<ImprintSegment>& segments, CylinderMarkSets& collected,
                           std::set<int>& folded_edges) {
  if (segments.empty()) return true;
  ImprintSegment& first = segments.front();
  DequeMesh& mesh = first.mesh();
  // The surfaces are read once, from the first segment and before any edit, and serve all later
  // segments, so these must lie between the same two surfaces.
  auto surface_of_side = [&](int side) -> BrepSurfaceData* {
    const DequeHalfedge* h = first.halfedge(side, 0);
    return h != nullptr && h->face != nullptr ? mesh.surface_at(h->face->surface) : nullptr;
  };
  SegmentJoinContext context(mesh, surface_of_side(0), surface_of_side(1), collected, folded_edges);
  for (ImprintSegment& segment : segments) {
    std::set<int> ids;
    RegionMap map = build_region_map(segment, ids, collected, 0);
    if (!map.valid) return false;
    if (!context.close_regions(map)) return false;
    const DequeHalfedge* h0 = segment.halfedge(0, 0);
    const DequeHalfedge* h1 = segment.halfedge(1, 0);
    if (h0 == nullptr || h1 == nullptr) return false;
    if (!context.dissolve_between(ids, h0->face, h1->face)) return false;
  }
  return true;
}

bool partner_imprint_segments(std::vector<ImprintSegment>& segments, CylinderMarkSets& collected) {
  if (segments.empty()) return true;
  SegmentPartnerContext context(segments.front().mesh(), collected);
  for (ImprintSegment& segment : segments) {
    if (!context.partner_segment(segment)) return false;
  }
  // Splitting waits for the last segment because region maps are keyed by vertex id, and a split
  // moves one ring to a new id.
  return context.split_region_vertices();
}

std::pair<bool, bool> repair_three_edge_region(DequeMesh& mesh, RegionRecord& record) {
  std::vector<DequeHalfedge*>& A = record.first;
  std::vector<DequeHalfedge*>& B = record.second;
  // (false, true) sends close_regions on to its two-corner path, while (false, false) makes the
  // join fail.
  if (A.size() != 3) return {false, true};
  if (B.size() != 3) return {false, false};
  for (const DequeHalfedge* h : A) {
    if (h == nullptr || h->face == nullptr) return {false, false};
  }
  const int a = A[0]->face->id;
  const int b = A[1]->face->id;
  const int c = A[2]->face->id;
  // d is the slot whose face differs from the other two; three equal faces fail and three
  // different ones give slot 0. Faces 7, 9, 7 give d = 1, e = 0 and f = 2. If B[0] does not end
  // where A[2] starts but B[2] ends where A[0] starts, e and f swap.
  int d = 0;
  if (a == b) {
    if (c == a) return {false, false};
    d = 2;
  } else {
    d = a == c ? 1 : 0;
  }
  int e = (d + 2) % 3;
  int f = (d + 1) % 3;
  const auto ends_at = [](const DequeHalfedge* x, const DequeHalfedge* y) {
    return x != nullptr && y != nullptr && x->target_vertex() == y->origin;
  };
  if (!ends_at(B[static_cast<std::size_t>(e)], A[static_cast<std::size_t>(f)])) {
    if (!ends_at(B[static_cast<std::size_t>(f)], A[static_cast<std::size_t>(e)])) {
      return {false, false};
    }
    std::swap(e, f);
  }
  collapse_region_triangle(mesh, record, d, f, e);
  return {true, true};
}

// The slots arrive in the order d, f, e and must be distinct indices from 0 to 2; at() throws for
// an index outside the lists.
void collapse_region_triangle(DequeMesh& mesh, RegionRecord& record, int d, int f, int e) {
  DequeHalfedge* ad = record.first.at(static_cast<std::size_t>(d));
  DequeHalfedge* af = record.first.at(static_cast<std::size_t>(f));
  DequeHalfedge* ae = record.first.at(static_cast<std::size_t>(e));
  DequeHalfedge* bd = record.second.at(static_cast<std::size_t>(d));
  DequeHalfedge* bf = record.second.at(static_cast<std::size_t>(f));
  mesh.collapse_edge(af, af->target_vertex(), true);
  // Where B[f] ended before it is relinked.
  const DequeVertex* bf_target = bf->target_vertex();
  DequeHalfedge::link_next(*bf, *ad);
  // ad starts where bf ended, so the two only run out and back between the same vertices. Both go,
  // and bf's origin takes bd as its outgoing half-edge so that it does not keep a deleted one.
  if (ad->origin == bf_target) {
    mesh.m_deleted_halfedges.insert(ad->id);
    mesh.m_deleted_halfedges.insert(bf->id);
    if (bf->origin != nullptr) bf->origin->halfedge = bd;
  }
  DequeHalfedge::link_next(*ae, *bd);
}

bool remove_two_gon(DequeMesh& mesh, DequeHalfedge* h, std::set<int>& folded_edges, int surface) {
  DequeHalfedge* p = h->next;
  if (p == nullptr || p->next == nullptr) return false;
  // The length test compares vertices: the loop counts as two-edged when p ends at h's origin.
  // Otherwise nothing is deleted.
  if (p->next->origin != h->origin) {
    if (p->origin != nullptr) p->origin->halfedge = p;
    return false;
  }
  mesh.m_deleted_halfedges.insert(h->id);
  mesh.m_deleted_halfedges.insert(p->id);
  // The ids are walked in a copy, so an erase that reached h's own set could not upset the
  // iteration.
  for (int id : std::set<int>(h->related)) {
    if (DequeHalfedge* r = mesh.halfedge_at(id)) r->related.erase(h->id);
  }
  DequeHalfedge* ht = h->twin;
  DequeHalfedge* pt = p->twin;
  // ht starts at the vertex where pt ends. If ht is already deleted, that vertex may still name it
  // as its outgoing half-edge, so it is reseated before the twins are relinked.
  if (ht != nullptr && pt != nullptr && pt->next != nullptr && ht->id == pt->next->id &&
      mesh.is_halfedge_deleted(ht)) {
    mesh.reseat_outgoing_halfedge(ht);
  }
  if (ht != nullptr && pt != nullptr) {
    // Both sides: a one-sided link would leave p's twin pointing at the removed p.
    DequeHalfedge::link_twin(*ht, *pt);
    // Checked after the relink, when ht's twin is the face across the closed gap. A cosine of
    // -0.99 is an angle of about 172 degrees between the normals.
    if (ht->face != nullptr && ht->face->surface != surface && ht->is_sharp_edge(-0.99)) {
      folded_edges.insert(ht->id);
    }
  }
  mesh.reseat_outgoing_halfedge(h);
  return true;
}

bool unzip_region_vertex(DequeMesh& mesh, const RegionRecord& record) {
  if (record.first.size() < 2) return true;
  DequeHalfedge* a0 = record.first[0];
  DequeHalfedge* a1 = record.first[1];
  if (is_deleted(mesh, a0) || is_deleted(mesh, a1)) return true;
  DequeHalfedge* s = a0->twin;
  DequeHalfedge* p = a1->twin;
  if (is_deleted(mesh, s) || is_deleted(mesh, p)) return true;
  // If either ring contains the other half-edge, both belong to one fan and a single vertex serves
  // them.
  if (mesh.is_in_origin_ring(*s) && mesh.is_in_origin_ring(*p) &&
      (ring_contains(s->origin, p) || ring_contains(p->origin, s))) {
    return true;
  }
  const Vec3 at = s->origin->position;
  DequeVertex* n = mesh.add_vertex(at.x, at.y, at.z);
  p->origin = n;
  // The old vertex may have pointed into the ring that p takes along, so it is set to s before
  // that ring is given to n.
  s->origin->halfedge = s;
  n->halfedge = p;
  return mesh.set_ring_origin(n, p);
}

bool dissolve_halfedge_face(DequeMesh& mesh, int id, std::set<int>& skip, std::set<int>& faces,
                            HeldFace& first, HeldFace& second) {
  // An id already walked as part of an earlier loop, or deleted since the set was built, counts as
  // done and not as a failure.
  if (skip.count(id) != 0 || mesh.is_halfedge_id_deleted(id)) return true;
  DequeHalfedge* h = mesh.halfedge_at(id);
  if (h == nullptr || h->next == nullptr) return false;
  DequeHalfedge* p = h->next;
  if (p->next == h) {
    mesh.m_deleted_halfedges.insert(h->id);
    mesh.m_deleted_halfedges.insert(p->id);
    if (h->twin != nullptr && p->twin != nullptr) {
      DequeHalfedge::link_twin(*h->twin, *p->twin);
      // p's twin starts at h's origin and h's twin at p's origin, so both vertices keep an
      // outgoing half-edge that survives.
      if (h->origin != nullptr) h->origin->halfedge = p->twin;
      if (p->origin != nullptr) p->origin->halfedge = h->twin;
      if (h->twin->face != nullptr && h->twin->face->first == p->twin) {
        h->twin->face->first = h->twin;
      }
    }
    return true;
  }
  HeldFace* holder = h->face == first.face ? &first : h->face == second.face ? &second : nullptr;
  // A loop on neither held face is left untouched, which is not an error.
  if (holder == nullptr || holder->face == nullptr) return true;
  DequeFace* face = holder->face;
  // With three loops on one held face, the first keeps the face itself and the other two each get
  // a copy. A copy drops the partner and the inner loops, which stay with the original.
  if (holder->kept) {
    face = mesh.copy_face(holder->face->id);
    if (face == nullptr) return false;
    face->partner = -1;
    face->inner_loops.clear();
  }
  holder->kept = true;
  face->first = h;
  // The walk moves each half-edge to the chosen face and marks it in `skip`, so other ids of this
  // loop cannot claim another copy. The bound exceeds the number of stored half-edges, so a sound
  // loop closes before reaching it.
  const WalkEnd end = walk_loop(h, mesh.m_halfedges.size() + 1, [&](DequeHalfedge& q) {
    q.face = face;
    skip.insert(q.id);
  });
  faces.insert(face->id);
  return end == WalkEnd::Closed;
}

}  // namespace KestGeometry

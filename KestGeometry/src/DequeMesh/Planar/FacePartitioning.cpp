/*
 * Cuts a planar face with many holes into pieces by repeated straight cuts, working through a
 * stack of face ids. For a piece with too many holes, the cut is intersected with its loops,
 * bridge edges are inserted where it runs through material, and the resulting loops are traced and
 * handed to the face and its copies. Holes the cut missed are then placed in the piece around
 * them, and the partner face is kept in step. The passes communicate through the mesh itself:
 * vertex marks name the loop (-1 outer, i for hole i), and half-edge face pointers name the owner.
 * One edge profile serves all pieces, so a change to a face's edges must be entered there as well.
 */
#include "KestGeometry/src/DequeMesh/Planar/FacePartitioning.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

using KestMath::BoundingBox2D;
using KestMath::Vec2d;

namespace {

// Loop walks over the faces being cut stop after as many steps as the mesh has half-edges.
std::size_t loop_cap(const DequeMesh& mesh) { return mesh.m_halfedges.size() + 1; }

bool set_face_on_loop(DequeHalfedge* first, DequeFace* face) {
  // The result only tells whether the walk closed; faces already written are not put back when it
  // did not.
  return walk_loop(first, kLoopRecordStepCap, [&](DequeHalfedge& h) { h.face = face; }) ==
         WalkEnd::Closed;
}

// The mesh's half-edge with the smallest id related to h; null when h has none.
DequeHalfedge* smallest_related(DequeMesh& mesh, const DequeHalfedge* h) {
  for (int id : h->related) {
    // The first id in range wins, so the result is the smallest only as long as related iterates
    // in ascending order.
    if (in_range(id, mesh.m_halfedges.size())) {
      return &mesh.m_halfedges[static_cast<std::size_t>(id)];
    }
  }
  return nullptr;
}

double box_area(const BoundingBox2D& box) { return (box.xmax - box.xmin) * (box.ymax - box.ymin); }

}  // namespace

// ------------------------------------------------------------------------------------------
// Loop records

bool LoopRecord::assign_to_face(DequeFace* face_) {
  // Stored before the walk, so the record names the face even when the walk fails;
  // place_untouched_loop later reads it from the winning record.
  face = face_;
  return set_face_on_loop(first, face_);
}

bool LoopRecord::set_loop_face(DequeFace* face_) const { return set_face_on_loop(first, face_); }

bool trace_loop_record(LoopRecord& record, DequeHalfedge* start, std::set<int>& visited,
                       std::set<int>& cut_ids) {
  record.first = start;
  record.box = BoundingBox2D();
  if (start == nullptr) return false;
  DequeHalfedge* h = start;
  for (std::size_t steps = 0; steps < kLoopRecordStepCap; ++steps) {
    // A repeated id means that the walk ran into another traced loop, or into itself somewhere
    // other than at its start.
    if (!visited.insert(h->id).second) return false;
    // Taking passed cut edges out of the set keeps trace_cut_loops from tracing the same loop
    // again from another of its cut edges.
    cut_ids.erase(h->id);
    record.box.extend(Vec2d(h->origin->u, h->origin->v));
    h = h->next;
    if (h == nullptr) return false;
    // Tested before the next pass inserts the id, so coming back to the start counts as closing
    // and not as a repeated visit.
    if (h == start) return true;
  }
  return false;
}

bool inner_loop_record(LoopRecord& record, DequeHalfedge* first) {
  record.first = first;
  record.box = BoundingBox2D();
  return walk_loop(first, kLoopRecordStepCap, [&](DequeHalfedge& h) {
           record.box.extend(Vec2d(h.origin->u, h.origin->v));
         }) == WalkEnd::Closed;
}

// ------------------------------------------------------------------------------------------
// Partner edges

DequeHalfedge* DequeHalfedge::partner_next(const DequeMesh& mesh, int face_id) const {
  // The matching half-edge runs the opposite way, so its next is the one that leaves this
  // half-edge's origin: for h from A to B the twin runs B to A, and twin->next starts at A.
  if (twin != nullptr && twin->face != nullptr && twin->face->id == face_id) return twin->next;
  for (int id : related) {
    if (!in_range(id, mesh.m_halfedges.size())) continue;
    const DequeHalfedge& r = mesh.m_halfedges[static_cast<std::size_t>(id)];
    if (r.face != nullptr && r.face->id == face_id) return r.next;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------------
// One cut

FacePartitioner::FacePartitioner(DequeFace& face_, DequeMesh& mesh_, Profile2D& profile_,
                                 const PartitionFrame& frame_, int loop_threshold_,
                                 bool orientation_flag_)
    : mesh(&mesh_),
      face(&face_),
      frame(frame_),
      loop_threshold(loop_threshold_),
      profile(&profile_),
      orientation_flag(orientation_flag_) {
  // Only the outer loop is laid out again here. The planar coordinates of hole vertices come from
  // partition_face, or from insert_cut_edge for vertices added by a cut.
  walk_loop(face->first, loop_cap(*mesh), [&](DequeHalfedge& h) {
    lay_out(*h.origin);
    box.extend(Vec2d(h.origin->u, h.origin->v));
    h.origin->mark = -1;
  });
  for (std::size_t i = 0; i < face->inner_loops.size(); ++i) {
    // Hole indices hold for this face's current inner_loops only, so the marks must be rewritten
    // for each piece before its crossings are computed.
    walk_loop(face->inner_loops[i], loop_cap(*mesh),
              [&](DequeHalfedge& h) { h.origin->mark = static_cast<int>(i); });
  }
}

void FacePartitioner::lay_out(DequeVertex& v) const {
  v.u = Vec3::dot(v.position, frame.x_axis);
  v.v = Vec3::dot(v.position, frame.y_axis);
}

void FacePartitioner::split_edge(DequeHalfedge* e, DequeVertex* v) {
  // The new vertex joins the loop of the edge it splits; insert_cut_edges and the inner loop links
  // read the loop from the origin's mark.
  v->mark = e->origin->mark;
  // The old edge leaves the profile while it still has its old end; both halves go in after the
  // mesh has changed.
  profile->remove_edge(e);
  if (e->generator) profile->remove_edge(e->twin);
  mesh->insert_vertex_on_edge(e, v);
  profile->add_edge(e, e, -1);
  profile->add_edge(e->next, e->next, -1);
  // Cut edges have both sides in the profile, so both halves of the twin are entered again too.
  // Passing the flag to the new half lets a later split of that half do the same.
  if (e->generator) {
    e->next->generator = true;
    e->twin->generator = true;
    profile->add_edge(e->twin, e->twin, -1);
    profile->add_edge(e->twin->prev, e->twin, -1);
  }
}

DequeHalfedge* FacePartitioner::insert_cut_edge(const std::vector<CutCrossing>& crossings,
                                                std::size_t i) {
  // The half-edge leaving each cut point; a crossing away from both ends gets a new vertex.
  DequeHalfedge* leaving[2] = {nullptr, nullptr};
  for (std::size_t k = 0; k < 2; ++k) {
    const CutCrossing& c = crossings[i + k];
    DequeHalfedge* e = c.edge;
    const double planar_length = e->planar_length();
    // Crossings within about 0.001 of an end reuse the existing vertex, which avoids tiny edges.
    // With a planar length of 0.5, t = 0.001 lies 0.0005 from the origin and takes e, t = 0.999
    // takes e->next, and t = 0.5 splits the edge.
    if (c.t * planar_length < 0.00099999999) {
      leaving[k] = e;
    } else if ((1.0 - c.t) * planar_length < 0.00099999999) {
      leaving[k] = e->next;
    } else {
      const Vec3 p = e->point_at(c.t);
      DequeVertex* v = mesh->add_vertex(p.x, p.y, p.z);
      // The planar coordinates must be set before the split edges can be queried, since
      // raw_cut_crossings reads them from the origins.
      lay_out(*v);
      split_edge(e, v);
      leaving[k] = e->next;
    }
  }
  DequeHalfedge* a = leaving[0];
  DequeHalfedge* b = leaving[1];
  // Both ends at one half-edge would give an edge from a vertex to itself.
  if (a == b) return nullptr;

  DequeHalfedge* cut = mesh->add_bridge_edge(a->origin, a->prev, b->origin, b);
  if (cut == nullptr) return nullptr;
  const int f = a->face->partner;
  // The cut is mirrored only when both ends border the same partner face; ga and gb are that
  // face's half-edges leaving the same two corners.
  if (in_range(f, mesh->m_faces.size()) && b->face->partner == f) {
    DequeHalfedge* ga = a->partner_next(*mesh, f);
    DequeHalfedge* gb = b->partner_next(*mesh, f);
    if (ga != nullptr && gb != nullptr && ga != gb) {
      DequeHalfedge* partner_cut = mesh->add_bridge_edge(ga->origin, ga->prev, gb->origin, gb);
      if (partner_cut != nullptr) {
        // Linked crosswise because related half-edges run in opposite directions: cut and
        // partner_cut both go from the first crossing to the second, so the counterpart of cut is
        // partner_cut->twin. partner_next relies on this.
        DequeHalfedge::link_related(*cut, *partner_cut->twin);
        DequeHalfedge::link_related(*cut->twin, *partner_cut);
      }
    }
  }
  // Both sides are entered because they can end up on different pieces, and a crossing query keeps
  // only the half-edges of the piece being cut.
  profile->add_edge(cut, cut, -1);
  profile->add_edge(cut->twin, cut->twin, -1);
  cut->generator = true;
  cut->twin->generator = true;
  return cut;
}

int FacePartitioner::partition() {
  const int face_id = face->id;

  // 1. The cut across the middle of the longer side of the box.
  Vec2d p0;
  Vec2d p1;
  mid_line(p0, p1);

  // 2. Crossings; a cut that does not start and end on the outer loop is given up.
  std::vector<CutCrossing> crossings;
  // The result needs no test of its own: on false, crossings is empty and the next check gives up.
  // Nothing in the mesh has changed by then, and new_faces stays empty, so the piece is not cut
  // again.
  find_cut_crossings(p0, p1, crossings);
  if (crossings.empty() || crossings.front().edge->origin->mark != -1 ||
      crossings.back().edge->origin->mark != -1) {
    return 0;
  }

  // 3. Cut edges over every stretch that lies in the material.
  std::set<int> cut_ids;
  if (insert_cut_edges(crossings, cut_ids) != 0) return -1;
  if (cut_ids.empty()) return -1;

  // 4. and 5. The loops the cut edges lie on, and the inner loops the cut did not touch.
  std::vector<LoopRecord> records;
  std::set<int> visited;
  if (!trace_cut_loops(cut_ids, visited, records)) return -8;
  std::vector<LoopRecord> untouched;
  // Must run before assign_traced_loops, which clears the face's list of inner loops.
  if (!record_untouched_inner_loops(visited, untouched)) return -8;

  // 6.
  if (records.empty()) {
    std::cout << " ERROR! THERE ARE NO  outer loops in face " << face_id << " after partitioning!"
              << std::endl;
    return -10;
  }

  // 7. to 9. The traced loops become the face, its copies and their partners.
  DequeFace* partner = assign_traced_loops(records);

  // 10. and 11. Untouched inner loops go to the smallest traced loop around them, or become
  // faces of their own.
  std::vector<std::optional<LoopPointLocator>> locators(records.size());
  for (LoopRecord& inner : untouched) {
    if (place_untouched_loop(inner, records, locators) != 0) return -1;
  }

  // 12. The partner's inner loops follow the inner loops of the face and its copies.
  if (partner != nullptr) follow_inner_loops_on_partner(*partner);
  return 0;
}

// Across the middle of the longer side of the box, 0.01 beyond it at both ends.
void FacePartitioner::mid_line(Vec2d& p0, Vec2d& p1) const {
  // A box 10 wide and 4 high, starting at (0, 0), is cut at x = 5 from y = -0.01 to y = 4.01. A
  // square box takes the horizontal cut. The overshoot puts both ends of the cut outside the outer
  // loop's box.
  if (box.xmax - box.xmin > box.ymax - box.ymin) {
    const double xmid = (box.xmin + box.xmax) / 2.0;
    p0 = Vec2d(xmid, box.ymin - 0.01);
    p1 = Vec2d(xmid, box.ymax + 0.01);
  } else {
    const double ymid = (box.ymin + box.ymax) / 2.0;
    p0 = Vec2d(box.xmax + 0.01, ymid);
    p1 = Vec2d(box.xmin - 0.01, ymid);
  }
}

int FacePartitioner::insert_cut_edges(const std::vector<CutCrossing>& crossings,
                                      std::set<int>& cut_ids) {
  const double c = 0.9999999900000001;
  std::size_t i = 0;
  while (i + 1 < crossings.size()) {
    const CutCrossing r = crossings[i];
    const CutCrossing q = crossings[i + 1];
    // Material lies between an entering crossing and a leaving one; any other pair moves on by a
    // single crossing.
    if (r.is_leaving || !q.is_leaving) {
      i += 1;
      continue;
    }
    bool usable = true;
    // The two edges share a corner at r.edge's origin. The stretch is dropped when either crossing
    // is closer to that corner than c: on an edge of length 10, t = 0.05 is only 0.5 away. The
    // next test does the same for a corner at r.edge's end.
    if (q.edge == r.edge->prev) {
      usable = r.edge->length() * r.t >= c && q.edge->length() * (1.0 - q.t) >= c;
    }
    if (q.edge == r.edge->next &&
        (q.edge->length() * q.t < c || r.edge->length() * (1.0 - r.t) < c)) {
      i += 2;
      continue;
    }
    if (!usable) {
      i += 2;
      continue;
    }
    DequeHalfedge* cut = insert_cut_edge(crossings, i);
    if (cut != nullptr) {
      cut_ids.insert(cut->id);
      cut_ids.insert(cut->twin->id);
    }
    // On the outer loop the stretch is finished. On a hole, the walk jumps to that hole's last
    // crossing: if crossings 1 to 4 all lie on one hole, the stretch 0 to 1 is cut, then 4 to 5,
    // and 2 to 3 gets no edge.
    const int loop = q.edge->origin->mark;
    if (loop < 0) {
      i += 2;
      continue;
    }
    // Go on where the cut leaves that inner loop for the last time.
    std::size_t resume = 0;
    if (q.inner_link >= 0) {
      resume = static_cast<std::size_t>(q.inner_link);
    } else {
      // Only a loop's first crossing carries a link, so otherwise the last one is searched from
      // the back. Stopping above i keeps the walk moving forward and leaves 0 free to mean not
      // found.
      for (std::size_t k = crossings.size() - 1; k > i; --k) {
        if (crossings[k].edge->origin->mark == loop) {
          resume = k;
          break;
        }
      }
      if (resume == 0) {
        std::cout << " SUPER STRANGE!" << std::endl;
        return -1;
      }
    }
    i = resume;
  }
  return 0;
}

bool FacePartitioner::trace_cut_loops(std::set<int>& cut_ids, std::set<int>& visited,
                                      std::vector<LoopRecord>& records) const {
  // Each successful trace removes at least its start id, so this ends. A cut from the outer loop
  // through one hole and out again has two cut edges, hence four ids, but gives two loops.
  while (!cut_ids.empty()) {
    DequeHalfedge* start = &mesh->m_halfedges[static_cast<std::size_t>(*cut_ids.begin())];
    LoopRecord& record = records.emplace_back();
    if (!trace_loop_record(record, start, visited, cut_ids)) {
      std::cout << " ERROR WHILE PARTITIONING FACE " << face->id
                << "! could not build loop from edge " << start->id << std::endl;
      return false;
    }
  }
  return true;
}

bool FacePartitioner::record_untouched_inner_loops(const std::set<int>& visited,
                                                   std::vector<LoopRecord>& untouched) const {
  for (DequeHalfedge* first : face->inner_loops) {
    // Testing one half-edge is enough: once a cut joins a hole, its half-edges all lie on traced
    // loops, even when they are divided between two of them.
    if (visited.count(first->id) != 0) continue;
    LoopRecord& record = untouched.emplace_back();
    if (!inner_loop_record(record, first)) {
      std::cout << " ERROR WHILE PARTITIONING FACE " << face->id
                << "! could not build loop from edge " << first->id << std::endl;
      return false;
    }
  }
  return true;
}

DequeFace* FacePartitioner::assign_traced_loops(std::vector<LoopRecord>& records) {
  const int face_id = face->id;
  // 7. The face keeps the first traced loop.
  face->inner_loops.clear();
  face->first = records[0].first;
  records[0].assign_to_face(face);

  // 8. Its partner face takes the matching loop.
  DequeFace* partner = mesh->face_at(face->partner);
  if (partner != nullptr) {
    // Traced records start on a cut half-edge, so the related link made by insert_cut_edge leads
    // to the partner's side of the same cut.
    if (DequeHalfedge* mirrored = smallest_related(*mesh, records[0].first)) {
      partner->first = mirrored;
      set_face_on_loop(mirrored, partner);
      partner->inner_loops.clear();
    }
  }

  // 9. Every further traced loop becomes a copy of the face (and of its partner).
  if (records.size() > 1) new_faces.push_back(face);
  // With a single record new_faces stays empty, and partition_face does not take the face up
  // again.
  for (std::size_t k = 1; k < records.size(); ++k) {
    DequeFace* copy = mesh->copy_face(face_id);
    new_faces.push_back(copy);
    records[k].assign_to_face(copy);
    copy->first = records[k].first;
    if (partner == nullptr) continue;
    DequeHalfedge* mirrored = smallest_related(*mesh, records[k].first);
    if (mirrored == nullptr) continue;
    DequeFace* partner_copy = mesh->copy_face(partner->id);
    partner_copy->first = mirrored;
    set_face_on_loop(mirrored, partner_copy);
    // The copies are paired with each other, since follow_inner_loops_on_partner finds its target
    // through the partner index.
    copy->partner = partner_copy->id;
    partner_copy->partner = copy->id;
  }
  return partner;
}

int FacePartitioner::place_untouched_loop(LoopRecord& inner,
                                          const std::vector<LoopRecord>& records,
                                          std::vector<std::optional<LoopPointLocator>>& locators) {
  // One vertex stands for the whole loop, which the cut did not touch and which therefore lies on
  // one side of it.
  const Vec3 probe = inner.first->origin->position;
  const LoopRecord* winner = nullptr;
  double winner_area = 1e10;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const LoopRecord& record = records[k];
    const bool within = record.box.xmin <= inner.box.xmin && inner.box.xmax <= record.box.xmax &&
                        record.box.ymin <= inner.box.ymin && inner.box.ymax <= record.box.ymax;
    if (!within) continue;
    // The traced loops stay as they are while the untouched loops are placed.
    if (!locators[k]) locators[k].emplace(*record.first);
    const int where = locators[k]->locate(probe);
    // -1 rules the record out, lower values are undecided, and anything else counts as around the
    // hole.
    if (where == -1) continue;
    if (where < -1) {
      std::cout << " STRANGE ERROR IN PARTITIONING " << face->id << std::flush;
      return -1;
    }
    const double area = box_area(record.box);
    // Of several loops around the hole the tightest box wins: with areas 30 and 12, the one with
    // 12.
    if (area < winner_area) {
      winner_area = area;
      winner = &record;
    }
  }
  if (winner != nullptr) {
    // Needs assign_traced_loops to have run, which sets the record's face and empties the old list
    // of holes.
    winner->face->inner_loops.push_back(inner.first);
    inner.set_loop_face(winner->face);
    return 0;
  }
  return give_loop_own_face(inner) ? 0 : -1;
}

// A plane of its own through the loop, with the bookkeeping of the surface across it (or of
// the face's surface); false when that surface index names no surface.
bool FacePartitioner::give_loop_own_face(LoopRecord& inner) {
  const Vec3 probe = inner.first->origin->position;
  const Vec3 normal = loop_normal(*inner.first);
  DequeFace* across = inner.first->face_across();
  const int s_index = across != nullptr ? across->surface : face->surface;
  if (!in_range(s_index, mesh->m_surfaces.size())) return false;
  const BrepSurfaceData& s = mesh->m_surfaces[static_cast<std::size_t>(s_index)];
  // Copied out first, so that nothing is read through s once add_surface has extended m_surfaces.
  const Vec3 reference = s.reference;
  const int attribute = s.attribute;
  const int part = s.part;
  const int component = s.component;
  const int net = s.net;
  const int plane =
      mesh->add_surface(probe.x, probe.y, probe.z, normal.x, normal.y, normal.z, reference.x,
                        reference.y, reference.z, attribute, part, component);
  mesh->m_surfaces[static_cast<std::size_t>(plane)].net = net;
  // This face is not added to new_faces, so it is neither cut further nor matched with a partner
  // here.
  DequeFace* own = mesh->add_face_on_surface(plane);
  own->first = inner.first;
  inner.assign_to_face(own);
  return true;
}

void FacePartitioner::follow_inner_loops_on_partner(const DequeFace& partner) {
  std::vector<DequeFace*> faces{face};
  for (DequeFace* f : new_faces) {
    // The cut face is also in new_faces when there were several loops; listing it twice would add
    // its holes to the partner twice.
    if (f != face) faces.push_back(f);
  }
  for (DequeFace* f : faces) {
    DequeFace* target = mesh->face_at(f->partner);
    if (target == nullptr) continue;
    for (DequeHalfedge* h : f->inner_loops) {
      // The partner's holes still carry the original partner's id, even where the target is a
      // copy, so the lookup uses that id and the loop gets its new face afterwards.
      DequeHalfedge* k = h->partner_next(*mesh, partner.id);
      if (k == nullptr) continue;
      target->inner_loops.push_back(k);
      set_face_on_loop(k, target);
    }
  }
}

// ------------------------------------------------------------------------------------------
// Entry point

int partition_face(int face_id, DequeMesh& mesh, int loop_threshold, int orientation_flag) {
  if (mesh.is_face_id_deleted(face_id)) return 0;
  if (!in_range(face_id, mesh.m_faces.size())) return 1;
  DequeFace& start = mesh.m_faces[static_cast<std::size_t>(face_id)];
  if (static_cast<int>(start.inner_loops.size()) < loop_threshold) return 0;

  // The planar frame of the face.
  const Vec3 n = start.normal;
  // The helper axis changes when n is close to Y, where the cross product would nearly vanish. For
  // n = (0, 0, 1), y_axis is (-1, 0, 0) and x_axis is (0, 1, 0), so the point (3, 5, 0) gets u =
  // 5, v = -3.
  Vec3 y_axis =
      std::fabs(n.y) < 0.9 ? Vec3::cross(n, Vec3(0, 1, 0)) : Vec3::cross(n, Vec3(1, 0, 0));
  // The negated comparison also catches a NaN length.
  if (!(y_axis.length() > 1e-10)) return -1;  // no normal to lay the face out by
  y_axis.normalize();
  const PartitionFrame frame{Vec3::cross(y_axis, n), y_axis, n};
  auto lay_out = [&](DequeHalfedge& h) {
    h.origin->u = Vec3::dot(h.origin->position, frame.x_axis);
    h.origin->v = Vec3::dot(h.origin->position, frame.y_axis);
  };
  const std::size_t cap = loop_cap(mesh);
  if (walk_loop(start.first, cap, lay_out) != WalkEnd::Closed) return -1;
  // Holes must be laid out here as well, because FacePartitioner lays out only the outer loop
  // again.
  for (DequeHalfedge* inner : start.inner_loops) {
    if (walk_loop(inner, cap, lay_out) != WalkEnd::Closed) return -1;
  }

  // One edge grid for all pieces of the face.
  BoundingBox2D outer_box;
  walk_loop(start.first, cap,
            [&](DequeHalfedge& h) { outer_box.extend(Vec2d(h.origin->u, h.origin->v)); });
  Profile2D profile;
  init_uniform_grid_2d(profile, outer_box.min_corner(), outer_box.max_corner(), 0.01);
  profile.add_loop(start.first, face_id);
  for (DequeHalfedge* inner : start.inner_loops) profile.add_loop(inner, face_id);

  int result = 0;
  std::vector<int> stack{face_id};
  for (long step = 0;; ++step) {
    if (stack.empty()) break;
    if (step > 1000000) {
      std::cout << " ERROR! Infinite loop while partitioning face " << face_id << std::endl;
      result = -1;
      break;
    }
    const int piece_id = stack.back();
    stack.pop_back();
    DequeFace& piece = mesh.m_faces[static_cast<std::size_t>(piece_id)];
    FacePartitioner partitioner(piece, mesh, profile, frame, loop_threshold, orientation_flag != 0);
    // Counted before the cut, since partition() redistributes the inner loops.
    const std::size_t holes = piece.inner_loops.size();
    // A negative result ends the work on all remaining pieces; cuts already made stay in the mesh.
    if (static_cast<int>(holes) > loop_threshold && partitioner.partition() < 0) {
      result = -1;
      break;
    }
    for (DequeFace* f : partitioner.new_faces) {
      // Only pieces with fewer holes than before go back on the stack, so the count falls along
      // every chain of cuts. With a threshold of 2, a piece with 9 holes may return pieces with 5
      // and 2; the first is cut again, the second is left alone.
      if (f->inner_loops.size() < holes) stack.push_back(f->id);
    }
  }
  // Reached from every way out of the loop; the earlier returns come before the profile exists.
  profile.destroy();
  return result;
}

}  // namespace KestGeometry

// Angular edge fans built from the mesh: triangle pairs joined, the strip walked from its
// smallest face, faces off the strip split onto a new surface.

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Builds the entry list of a cylindrical surface by walking its strip of faces from generator to
// generator. build first joins triangle pairs into quads, then collect_entries runs a stack of
// walk records from the face with the smallest id in both directions, seed_start_face starting it
// and add_face_entries storing what each face contributes. Faces that the walk misses, or that
// trim_overlap finds beyond one turn, pass to a new surface through split_off_faces. Ordering and
// the merging of close entries come last, as they need the finished list.
constexpr double kPi = 3.141592653589793;
// Walks around a vertex that does not close within this many steps give up.
constexpr int kRingWalkCap = 10000;

// The outer loop of the face; empty when it does not close.
std::vector<DequeHalfedge*> outer_loop(const DequeFace& face) {
  std::vector<DequeHalfedge*> loop;
  DequeHalfedge* h = face.first;
  while (h != nullptr && loop.size() < DequeFace::kLoopWalkCap) {
    loop.push_back(h);
    h = h->next;
    if (h == face.first) return loop;
  }
  return {};
}

// Shortest distance between two angles of one turn: 6.2 and 0.1 differ by 6.1, which gives about
// 0.18.
double arc_gap(double a, double b) {
  const double d = std::fabs(a - b);
  return d >= kPi ? 2.0 * kPi - d : d;
}

}  // namespace

// Angle 0 runs through the first vertex of the face with the smallest id. The frame is set before
// build because every angle is measured in it. An early return leaves the fan empty and not valid.
AngularEdgeFan::AngularEdgeFan(BrepSurfaceData* surface, DequeMesh* mesh,
                               ContactSurfaceContext* pair_table)
    : m_mesh(mesh), m_surface(surface), m_pair_table(pair_table) {
  if (surface == nullptr || mesh == nullptr || surface->faces.empty()) return;
  const int first = *surface->faces.begin();
  const DequeFace* face = mesh->face_at(first);
  if (face == nullptr || face->first == nullptr || face->first->origin == nullptr) return;
  m_frame = derived_frame(*surface, face->first->origin->position);
  build();
}

bool AngularEdgeFan::build() {
  m_entries.clear();
  m_max_axial = -1.7976931348623157e308;
  m_min_axial = 1.7976931348623157e308;
  m_valid = false;
  if (m_surface == nullptr || m_mesh == nullptr || m_surface->faces.empty()) return false;
  merge_triangle_pairs();
  if (m_surface->faces.empty() || !collect_entries()) return false;
  // Must precede the rotation: it adds up the steps in walk order and takes front and back as the
  // two ends of the strip.
  trim_overlap();
  rotate_to_smallest();
  // A lone entry has no second one to bound a covered arc with, so the arc up to it counts as off
  // the surface.
  if (m_entries.size() == 1) m_entries.front().mark();
  m_valid = true;
  m_valid = merge_close_entries(*m_mesh, 0);
  // Merging edits the mesh, so deleted half-edges and old angles have to be cleared once more.
  refresh();
  return m_valid;
}

std::pair<double, double> AngularEdgeFan::face_angle_range(const DequeFace& face) {
  std::vector<double> angles;
  for (DequeHalfedge* h : outer_loop(face)) {
    if (h->origin == nullptr) continue;
    const double z = axial_coordinate(h->origin->position);
    if (z > m_max_axial) m_max_axial = z;
    if (z < m_min_axial) m_min_axial = z;
    angles.push_back(halfedge_angles(*h).first);
  }
  if (angles.empty()) return {0.0, 0.0};
  std::sort(angles.begin(), angles.end());
  for (std::size_t i = 1; i < angles.size(); ++i) {
    // A gap above half a turn is taken as the part the face does not cover. Angles 0.1, 0.3 and
    // 6.0 give the range (6.0, 0.3), whose start is larger than its end.
    if (angles[i] - angles[i - 1] > kPi) return {angles[i], angles[i - 1]};
  }
  return {angles.front(), angles.back()};
}

void AngularEdgeFan::merge_triangle_pairs() {
  // Iterates over a copy, as joining two faces can delete one whose id is still to come.
  const std::set<int> ids = m_surface->faces;
  for (int id : ids) {
    if (m_mesh->is_face_id_deleted(id)) continue;
    const DequeFace* face = m_mesh->face_at(id);
    if (face == nullptr) continue;
    const std::vector<DequeHalfedge*> loop = outer_loop(*face);
    DequeHalfedge* g = nullptr;
    int generators = 0;
    for (DequeHalfedge* h : loop) {
      if (!h->generator) continue;
      if (++generators > 1) break;
      g = h;
    }
    if (loop.size() != 3 || generators != 1) continue;
    // The shared edge must be one of the two sides that are not the generator; the second is tried
    // when no face of this surface lies across the first. Removing it leaves a quad with a
    // generator at either end.
    DequeHalfedge* h = g->next;
    if (!on_surface(h->twin)) h = g->prev;
    if (!on_surface(h->twin)) continue;
    if (h->twin->face->is_triangle() && !h->twin->generator) {
      m_mesh->remove_edge_and_merge_faces(h);
    }
  }
}

// Each face adds the generator at the upper end of its range; its lower end comes from the next
// face down or from the marked entry where the walk leaves. With quads over 0-1, 1-2 and 2-3 and
// the start in the middle, 2 is stored, 3 goes to the back, 1 to the front and then a marked 0 to
// the front. The order of the stack therefore does not affect the order of the list. False is
// returned for a face that is not a simple patch.
bool AngularEdgeFan::collect_entries() {
  std::vector<WalkRecord> stack{{*m_surface->faces.begin(), 2, nullptr}};
  std::set<int> visited;
  while (!stack.empty()) {
    const WalkRecord record = stack.back();
    stack.pop_back();
    // On a strip that closes on itself a face can be reached from both directions; it must
    // contribute once.
    if (visited.count(record.face) != 0) continue;
    if (m_surface->faces.count(record.face) == 0) {
      // The walk left the surface across a generator: towards smaller angles the covered
      // range begins there.
      if (record.kind == 0 && record.halfedge != nullptr) {
        m_entries.emplace_front(record.halfedge, halfedge_angles(*record.halfedge).first,
                                m_surface->index, true);
      }
      // Leaving towards larger angles needs no entry, since the last face already stored its upper
      // generator.
      continue;
    }
    visited.insert(record.face);
    DequeFace* face = m_mesh->face_at(record.face);
    if (face == nullptr || !face->is_simple_cylinder_patch()) return false;
    const auto [start, end] = face_angle_range(*face);
    DequeHalfedge* d = nullptr;
    const bool triangle = face->is_triangle();
    if (record.kind == 2) {
      d = seed_start_face(*face, start, end, stack);
    } else if (!triangle) {
      DequeHalfedge* entry = record.halfedge;
      // In a quad the side two steps on from the entered generator is the opposite one, across
      // which the walk continues in the same direction.
      DequeHalfedge* opposite =
          entry != nullptr && entry->next != nullptr ? entry->next->next : nullptr;
      if (opposite == nullptr) return false;
      DequeHalfedge* across = opposite->twin;
      if (across != nullptr && across->face != nullptr) {
        stack.push_back({across->face->id, record.kind, across});
      }
      // Going down, the face was entered at its upper end; going up, that end is the opposite
      // side. A triangle entered going up leaves d null, which add_face_entries reads as ending in
      // the apex.
      d = record.kind == 0 ? entry : opposite;
    } else if (record.kind == 0) {
      d = record.halfedge;
    }
    if (!add_face_entries(record, *face, d, start, end)) return false;
  }
  std::set<int> unreached;
  for (int id : m_surface->faces) {
    if (visited.count(id) == 0) unreached.insert(id);
  }
  split_off_faces(unreached);
  return true;
}

// Queues the neighbours across the start face's generators, upwards from the one at the end of the
// range and downwards from the one at the start. The generator at the end is returned, or null
// when there is none, as in a triangle whose apex lies there.
DequeHalfedge* AngularEdgeFan::seed_start_face(DequeFace& face, double start, double end,
                                               std::vector<WalkRecord>& stack) {
  DequeHalfedge* result = nullptr;
  std::vector<DequeHalfedge*> generators;
  for (DequeHalfedge* h : outer_loop(face)) {
    if (h->generator) generators.push_back(h);
  }
  const Vec3 O = m_surface->origin;
  const Vec3 r0(m_frame(0, 0), m_frame(0, 1), m_frame(0, 2));
  const Vec3 r1(m_frame(1, 0), m_frame(1, 1), m_frame(1, 2));
  for (DequeHalfedge* g : generators) {
    const double a = halfedge_angles(*g).first;
    const double d_end = arc_gap(end, a);
    const double d_start = arc_gap(start, a);
    int kind = 0;
    // The limit of 0.01 is an angle in radians, not an arc. A generator equally far from both ends
    // falls through to the last branch and is moved to the start.
    if (d_end < d_start && d_end < 0.01) {
      kind = 1;
      result = g;
    } else if (d_start < d_end && d_start < 0.01) {
      kind = 0;
    } else {
      // Off both ends of the range: onto the nearer end's generator line.
      const bool to_end = d_end < d_start;
      const double theta = to_end ? end : start;
      const Vec3 P = O + (r0 * std::cos(theta) + r1 * std::sin(theta)) * m_surface->radius;
      move_generator_line(*m_mesh, P, g, m_surface->index, true);
      kind = to_end ? 1 : 0;
      if (to_end) result = g;
    }
    if (g->twin != nullptr && g->twin->face != nullptr) {
      stack.push_back({g->twin->face->id, kind, g->twin});
    }
  }
  return result;
}

bool AngularEdgeFan::add_face_entries(const WalkRecord& record, DequeFace& face,
                                      DequeHalfedge* d, double start, double end) {
  // Upward steps append and all others prepend, which keeps the list ascending along the strip.
  auto insert = [&](const Entry& e) {
    if (record.kind == 1) {
      m_entries.push_back(e);
    } else {
      m_entries.push_front(e);
    }
  };
  const int sid = m_surface->index;
  if (face.is_triangle()) {
    if (d == nullptr) {
      // Reached towards larger angles: the strip ends in this triangle's apex.
      for (DequeHalfedge* h : outer_loop(face)) {
        if (!h->generator) continue;
        // In a triangle the side before the generator starts at the apex, so this entry's origin
        // is the corner itself.
        Entry apex(h->prev, end, sid, false);
        apex.set_third_flag(true);
        insert(apex);
        return true;
      }
      return false;
    }
    insert(Entry(d, end, sid, false));
    DequeHalfedge* t = d->next != nullptr ? d->next->next : nullptr;
    if (t == nullptr || t->prev == nullptr) return false;
    // Does another face of the surface meet the apex?
    DequeHalfedge* x = t->prev->twin;
    for (int step = 0; x != t; ++step) {
      if (x == nullptr || x->prev == nullptr || step >= kRingWalkCap) return false;
      if (on_surface(x)) return true;
      x = x->prev->twin;
    }
    // Marked because no part of the surface lies before the apex.
    Entry apex(t, start, sid, true);
    apex.set_third_flag(true);
    insert(apex);
    return true;
  }
  if (d == nullptr) return false;
  insert(Entry(d, end, sid, false));
  return true;
}

// The copy keeps the cylinder's data but gets exactly the given faces. Each face is taken out of
// its old surface and given the new index, after which on_surface rejects it for this fan.
void AngularEdgeFan::split_off_faces(const std::set<int>& faces) {
  if (faces.empty()) return;
  const int index = m_mesh->add_surface_copy(*m_surface);
  BrepSurfaceData& split = m_mesh->m_surfaces[static_cast<std::size_t>(index)];
  split.faces = faces;
  for (int id : faces) {
    DequeFace* face = m_mesh->face_at(id);
    if (face == nullptr) continue;
    if (BrepSurfaceData* old = m_mesh->surface_at(face->surface)) old->faces.erase(id);
    face->surface = index;
  }
  if (m_pair_table != nullptr) {
    m_pair_table->add_sibling_surface(split, m_surface->index);
    m_pair_table->refresh_surface(*m_surface);
  }
}

void AngularEdgeFan::trim_overlap() {
  if (m_entries.size() < 2) return;
  double sum = 0.0;
  for (Node r = m_entries.begin(); std::next(r) != m_entries.end(); ++r) {
    const Node s = std::next(r);
    double step = s->angle() - r->angle();
    if (r->angle() > s->angle()) step += kTwoPi;
    sum += step;
    // Entries 0, 2, 4, 6, 0.5 add up to about 6.78, past the limit of about 6.28, at the step from
    // 6 to 0.5. The entries 6 and 0.5 are dropped and their faces split off.
    if (!(sum > kTwoPi - 0.001)) continue;
    const DequeHalfedge* last = m_entries.back().halfedge();
    const DequeHalfedge* closing = last != nullptr && last->twin != nullptr &&
                                           last->twin->next != nullptr
                                       ? last->twin->next->next
                                       : nullptr;
    // The last generator leads straight to the first one, so the strip closes into a full cylinder
    // and nothing overlaps.
    if (closing != nullptr && closing == m_entries.front().halfedge()) return;
    std::set<int> beyond;
    // The face ids are collected before the erase, while the entries still exist.
    for (Node e = r; e != m_entries.end(); ++e) {
      const DequeHalfedge* h = e->halfedge();
      if (on_surface(h)) beyond.insert(h->face->id);
    }
    m_entries.erase(r, m_entries.end());
    split_off_faces(beyond);
    return;
  }
}

}  // namespace KestGeometry

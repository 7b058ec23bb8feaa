// Level cuts of cylinder faces: every side vertex of a cylindrical face gets a partner at its
// axial level on the opposite side of the face. The cut from a side vertex ends at an
// existing vertex or at a new vertex on the opposite edge; a cut that made a new vertex runs
// on into the face beyond it, so a level line runs around the cylinder until it meets an
// existing vertex.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Cylinders/SideEdges.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Steps of the opposite-edge search before it gives up with its message.
constexpr long kOppositeSearchCap = 100000;
// Loop walks that the search does not cover stop here on a loop that does not close.
constexpr long kLoopWalkCap = 100000;
// Half-edges around one vertex beyond which the re-processing of its faces gives up.
constexpr int kRingLimit = 101;

double dot(const Vec3& a, const Vec3& b) { return Vec3::dot(a, b); }

bool is_cylinder_face(const DequeFace* f) { return f != nullptr && f->surface_type == Cylinder; }

bool has_live_outgoing(const DequeMesh& mesh, const DequeVertex* v) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin == v && !mesh.is_halfedge_deleted(&h)) return true;
  }
  return false;
}

}  // namespace

int DequeMesh::cut_cylinder_levels(int surface_index, ContactSurfaceContext* context) {
  std::set<int> follow_up;
  std::set<int> done;
  int result = cut_surface_levels(surface_index, follow_up, done, context);
  if (result != 0) return result;
  while (!follow_up.empty()) {
    const std::set<int> pass = follow_up;
    follow_up.clear();
    for (const int index : pass) {
      result = cut_surface_levels(index, follow_up, done, context);
      if (result != 0) return result;
    }
  }
  return regroup_cylinder_faces(done, context) != 0 ? kLevelCutRegroupFailed : 0;
}

bool DequeMesh::cut_all_cylinder_levels() {
  for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
    if (m_surfaces[i].type != Cylinder) continue;
    if (cut_cylinder_levels(static_cast<int>(i), nullptr) != 0) {
      m_demoted_cylinders.insert(static_cast<int>(i));
      return false;
    }
  }
  return true;
}

int DequeMesh::opposite_edge_region_pass(int id, ContactSurfaceContext* context) {
  // The level cuts of a touched cylinder surface, entry and all.
  return cut_cylinder_levels(id, context);
}

int DequeMesh::cut_surface_levels(int a, std::set<int>& follow_up, std::set<int>& done,
                                  ContactSurfaceContext* context) {
  if (a < 0 || static_cast<std::size_t>(a) >= m_surfaces.size()) return 0;
  {
    const BrepSurfaceData& S = m_surfaces[static_cast<std::size_t>(a)];
    if (S.type != Cylinder || S.faces.empty()) return 0;
    if (S.faces.size() == 1) {
      const int only = *S.faces.begin();
      if (in_range(only, m_faces.size()) &&
          m_faces[static_cast<std::size_t>(only)].is_simple_cylinder_patch()) {
        return 0;
      }
    }
  }
  const Vec3 c = m_surfaces[static_cast<std::size_t>(a)].axis;
  const AnalyticalSurfaceData cylinder = m_surfaces[static_cast<std::size_t>(a)];
  // A surface without a frame gets one built from it (as ensure-frame callers do), so that
  // axial coordinates run along its own axis; a placeholder with an identity rotation would
  // measure along z whatever the axis, and would keep the real frame from being built later.
  add_surface_frame_marked(a);
  const KestMath::Matrix3x3 M = m_surface_frames.at(a).rotation();

  const std::optional<std::set<int>> collected =
      collect_side_edges(m_surfaces[static_cast<std::size_t>(a)]);
  if (!collected) return -1;
  std::set<int> pending = *collected;

  // Circumferential offset of p from q on the cylinder, measured at q.
  auto circumferential_offset = [&](const Vec3& p, const Vec3& q) {
    const Vec3 r = KestMath::DirectionToLine(q, cylinder);
    Vec3 t = Vec3::cross(r, c);
    t.normalize();
    return std::fabs(dot(p - q, t));
  };

  while (!pending.empty()) {
    const int id = *pending.begin();
    pending.erase(pending.begin());
    if (is_halfedge_id_deleted(id)) continue;
    DequeHalfedge* d = &m_halfedges[static_cast<std::size_t>(id)];

    // Cuts from d; a cut that made a new vertex continues from it into the next face.
    while (d != nullptr) {
      // The re-processing of faces after a cut may have removed the continuing half-edge.
      if (is_halfedge_id_deleted(d->id)) break;
      if (d->face == nullptr || d->face->surface != a) break;
      if (d->origin == nullptr || d->next == nullptr || d->prev == nullptr) break;

      const Vec3 n = d->face->normal;
      const Vec3 u = Vec3::cross(n, c);
      Vec3 w = Vec3::cross(u, n);
      w.normalize();
      const Vec3 d0 = d->origin->position;
      const Vec3 dd = d->direction();
      auto blocking = [&](const SideEdgeList& list, const DequeVertex* v) {
        return v == nullptr ? 0 : list.blocking_vertex(*v, *d, M);
      };

      SideEdgeList sides;
      {
        DequeHalfedge* h = d;
        for (long step = 0; h != nullptr && step < kLoopWalkCap; ++step) {
          if (pending.count(h->id) != 0 && h->origin != nullptr) {
            sides.entries.push_back(
                {h, h->origin->id, h->direction(), axial_coordinate(M, h->origin->position)});
          }
          h = h->next;
          if (h == d) break;
        }
      }

      // Opposite-edge search.
      DequeHalfedge* f = nullptr;
      double L = 0.0;
      {
        DequeHalfedge* fallback = nullptr;
        double fallback_L = 0.0;
        double best_deviation = 1.0;
        const double A = dot(u, u);
        const double B = dot(u, w);
        long steps = 0;
        bool hit = false;
        for (DequeHalfedge* g = d->next; g != d; g = g->next) {
          if (++steps > kOppositeSearchCap || g == nullptr) {
            std::cout << " ERROR! INFINITE LOOP IN searchin opposite edge for " << d->id
                      << std::endl;
            return -1;
          }
          const Vec3 dg = g->direction();
          if (!(dot(dd, dg) < 0.0) || std::fabs(dot(u, dg)) > 0.9999) continue;
          const Vec3 av = g->origin->position - d0;
          const double R = dot(w, dg) * A - dot(u, dg) * B;
          if (std::fabs(R) < 1e-10) continue;
          const double l = (B * dot(av, u) - A * dot(av, w)) / R;
          const double len = g->length();
          if (l > -1e-10 && l <= len) {
            if (g->origin == d->origin || g->target_vertex() == d->origin) return 0;
            f = g;
            L = l;
            hit = true;
            break;
          }
          const double deviation = std::min(std::fabs(l), std::fabs(len - l));
          if (deviation < best_deviation) {
            best_deviation = deviation;
            fallback = g;
            fallback_L = l;
          }
        }
        if (!hit && fallback != nullptr) {
          f = fallback;
          L = fallback_L;
        }
        if (f == nullptr) {
          // No candidate: the first corner between two rim edges.
          long walk = 0;
          for (DequeHalfedge* p = d->next; p != d && p != nullptr && walk < kLoopWalkCap;
               p = p->next, ++walk) {
            if (!p->generator && p->next != nullptr && !p->next->generator) {
              f = p->next;
              break;
            }
          }
          if (f == nullptr) return kLevelCutNoTarget;
          L = 0.0;
        }
      }
      const Vec3 O = f->origin->position + f->direction() * L;

      // Target of the cut: the cut ends at T's origin.
      DequeHalfedge* T = find_side_target(f, pending, sides, O, *d, M);
      const bool from_side_target = T != nullptr;
      bool new_vertex = false;
      if (T == nullptr) {
        const double len = f->length();
        const double rest = len - L;
        const bool late = L >= rest;
        DequeFace* across = f->twin != nullptr ? f->twin->face : nullptr;
        bool make_vertex = false;
        bool next_pending = false;

        if (across != nullptr && across->surface == a) {
          DequeHalfedge* ft = f->twin;
          if (dot(ft->direction(), ft->next->direction()) < -0.99 && !late && L < 0.1) {
            if (std::fabs(L) < 1e-5 || blocking(sides, f->origin) == -1) T = f;
          } else if (dot(ft->direction(), ft->prev->direction()) < -0.99 && rest < L &&
                     rest < 0.1) {
            if (std::fabs(L - len) < 1e-5 || blocking(sides, f->target_vertex()) == -1) T = f->next;
          }
          if (T == nullptr) {
            if (!f->generator) {
              T = (dot(dd, f->next->direction()) < 0.0 || f == d->next) ? f->next : f;
            } else if (L < 0.001) {
              T = f;
            } else if (L >= len - 0.001) {
              T = f->next;
            } else {
              make_vertex = true;
            }
          }
        } else {
          bool to_origin = false;
          bool to_end = rest < 0.1;
          const bool across_cylinder = is_cylinder_face(across);
          const int across_edges = across != nullptr ? across->loop_length() : 0;
          if (across_cylinder && across->is_triangle()) {
            to_origin = (!late && d != f->prev) || d == f->next->next;
            to_end = !to_origin;
          } else if (f->generator) {
            if (across_cylinder && across_edges > 3) {
              to_origin = !late && L < 0.1;
              if (to_origin) to_end = false;
            } else if (!across_cylinder) {
              to_origin = false;
              to_end = false;
            }
          } else {
            if (L < 0.005 && !late && circumferential_offset(O, f->origin->position) < 0.001) {
              if (d == f->prev && collapse_edge_preferred(f->prev) != 2) {
                next_pending = true;
              } else {
                to_origin = true;
                to_end = false;
              }
            } else {
              to_origin = false;
              to_end = false;
            }
            if (!next_pending && ((rest < 0.005 && circumferential_offset(
                                                       O, f->target_vertex()->position) < 0.001) ||
                                  d->prev == f->next)) {
              if (d == f->next->next && collapse_edge_preferred(f->next) != 2) {
                next_pending = true;
              } else {
                to_end = true;
              }
            }
          }

          if (!next_pending && context == nullptr && !to_origin && !to_end) {
            if (!f->generator && std::fabs(dot(f->direction(), c)) > 0.95) {
              DequeVertex* d_end = d->target_vertex();
              DequeVertex* prev_origin = d->prev->origin;
              if (f == d->next && blocking(sides, d_end) == -1 &&
                  can_move_vertex_to(*d->origin, d_end->position, 0.001)) {
                if (d->twin != nullptr) pending.erase(d->twin->id);
                collapse_edge_keeping(d, d_end);
                next_pending = true;
              } else if (f == d->prev->prev && blocking(sides, prev_origin) == -1 &&
                         can_move_vertex_to(*d->origin, prev_origin->position, 0.001)) {
                if (d->twin != nullptr && d->twin->next != nullptr) {
                  pending.erase(d->twin->next->id);
                }
                collapse_edge_keeping(d->prev, prev_origin);
                next_pending = true;
              } else if (f == d->next) {
                to_end = true;
              } else if (f == d->prev->prev) {
                to_origin = true;
              } else if (late) {
                to_end = true;
              } else {
                to_origin = true;
              }
            } else if (!f->generator && across_cylinder) {
              // Pull the near end of f onto the level instead of cutting.
              DequeHalfedge* collapse = late ? f->next : f->prev;
              DequeVertex* kept = late ? f->target_vertex() : f->origin;
              const bool adjacent = late ? f->next->next == d : f->prev == d;
              if (adjacent && blocking(sides, kept) == -1 &&
                  collapse_edge_keeping(collapse, kept)) {
                kept->update_nonplanar_face_normals();
                if (!kept->resolve_generators_around(*this, context)) return -1;
                next_pending = true;
              } else if (late) {
                to_end = true;
              } else {
                to_origin = true;
              }
            }
          }

          if (!next_pending) {
            if ((L < 0.001 && f != d->next) || to_origin) {
              if (std::fabs(L) < 1e-5 || blocking(sides, f->origin) == -1) T = f;
            } else if ((L >= len - 0.001 && f != d->prev->prev) || to_end) {
              if (std::fabs(L - len) < 1e-5 || blocking(sides, f->target_vertex()) == -1) {
                T = f->next;
              }
            }
            if (T == nullptr) {
              make_vertex = true;
            }
          }
        }
        if (next_pending) break;

        if (make_vertex) {
          DequeVertex* v = add_vertex(O.x, O.y, O.z);
          insert_vertex_on_edge_collecting_cylinders(f, v, follow_up);
          T = f->next;
          new_vertex = true;
          DequeFace* beyond = f->twin != nullptr ? f->twin->face : nullptr;
          if (beyond != nullptr && beyond->surface_type > 2 && f->twin->prev != nullptr) {
            if (split_quad(f->twin->prev) != 0) return -1;
          }
        }
      }

      // Cut from d's origin to T's origin.
      const bool target_pending = pending.count(T->id) != 0;
      int partner_cut = -1;
      DequeVertex* cut_end = T->origin;
      DequeHalfedge* cut = split_face_with_partner(d->origin, d->prev, cut_end, T, partner_cut);
      if (cut == nullptr) return -1;
      if (T->prev != nullptr && T->prev->length() < 1e-5) {
        DequeVertex* from = T->prev->origin;
        collapse_edge_onto_origin(T->prev);
        // The far end is dropped once no edge starts at it any more (an open ring can keep
        // some of its edges).
        if (cut_end != from && !has_live_outgoing(*this, cut_end)) remove_vertex(cut_end);
        break;
      }
      if (d->face != nullptr && d->face->partner >= 0 &&
          static_cast<std::size_t>(d->face->partner) < m_faces.size()) {
        const DequeFace& partner = m_faces[static_cast<std::size_t>(d->face->partner)];
        if (partner.surface_type == Cylinder) {
          follow_up.insert(partner.surface);
          const DequeHalfedge* ph = partner_halfedge(*f);
          if (ph != nullptr && ph->twin != nullptr && ph->twin->generator &&
              is_cylinder_face(ph->twin->face)) {
            follow_up.insert(ph->twin->face->surface);
          }
        }
      }
      DequeHalfedge* next_d = T->twin != nullptr ? T->twin->next : nullptr;
      if (target_pending || from_side_target) {
        pending.erase(T->id);
        break;
      }
      if (!new_vertex) break;

      if (!f->generator) {
        for (DequeVertex* member : partner_group_vertices(*T->origin)) {
          std::vector<int> faces;
          DequeHalfedge* start = member->halfedge;
          DequeHalfedge* h = start;
          int count = 0;
          while (h != nullptr) {
            if (++count > kRingLimit) return kLevelCutRingTooLong;
            if (h->face != nullptr) faces.push_back(h->face->id);
            if (h->prev == nullptr) break;
            h = h->prev->twin;
            if (h == start) break;
          }
          for (const int face_id : faces) {
            if (!process_connected_faces(face_id, true)) return kLevelCutRegulariseFailed;
          }
        }
        const DequeHalfedge* tp = partner_halfedge(*T);
        if (tp != nullptr && tp->twin != nullptr && tp->twin->face != nullptr) {
          if (!process_connected_faces(tp->twin->face->id, true)) {
            return kLevelCutRegulariseFailed;
          }
        }
      } else {
        const int k = T->origin->adjacent_surface_count();
        if (k < 0) return k;
        if (k > 1) break;
      }
      d = next_d;
    }
  }
  done.insert(a);
  return 0;
}

}  // namespace KestGeometry

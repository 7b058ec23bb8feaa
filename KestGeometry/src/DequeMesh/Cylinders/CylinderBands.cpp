// Regrouping of the faces of cylinder surfaces into bands: strips of faces joined across
// generator edges. Faces that fit no band go to free-form surfaces of their own; every band
// after the first gets a copy of its cylinder surface.

#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// One walk round a face loop as the classification needs it.
struct BandWalk {
  int walked = 0;                       // half-edges passed before the walk stopped
  DequeHalfedge* stop = nullptr;        // where it stopped: the start again, or a short edge
  bool stopped_short = false;           // at a half-edge shorter than 1e-10
  bool broken = false;                  // a missing link, or the loop does not close
  std::vector<DequeHalfedge*> generators;  // in loop order
  DequeHalfedge* least_axial = nullptr;  // smallest |dir . axis| below 1, the first of equals
  DequeHalfedge* last = nullptr;         // the last generator met
};

BandWalk walk_band_face(DequeFace& face, const Vec3& axis) {
  BandWalk w;
  DequeHalfedge* start = face.first;
  DequeHalfedge* h = start;
  double bound = 1.0;
  while (true) {
    // Lengths and directions need both ends.
    if (h == nullptr || h->origin == nullptr || h->next == nullptr || h->next->origin == nullptr) {
      w.broken = true;
      return w;
    }
    if (h->length() < 1e-10) {
      w.stop = h;
      w.stopped_short = true;
      return w;
    }
    ++w.walked;
    if (h->generator) {
      w.generators.push_back(h);
      const double a = std::fabs(Vec3::dot(h->direction(), axis));
      if (a < bound) {
        bound = a;
        w.least_axial = h;
      }
      w.last = h;
    }
    h = h->next;
    if (h == start) {
      w.stop = h;
      return w;
    }
    if (static_cast<std::size_t>(w.walked) >= kLoneLoopStepCap) {
      w.broken = true;
      return w;
    }
  }
}

// A free-form copy of `surface` appended to the mesh, holding `face`.
void move_to_own_free_form_surface(DequeMesh& mesh, int surface, DequeFace& face) {
  const int t = mesh.add_surface_copy(mesh.m_surfaces[static_cast<std::size_t>(surface)]);
  BrepSurfaceData& copy = mesh.m_surfaces[static_cast<std::size_t>(t)];
  copy.type = Freeform;
  copy.faces.insert(face.id);
  mesh.m_surfaces[static_cast<std::size_t>(surface)].faces.erase(face.id);
  face.surface_type = Freeform;
  face.surface = t;
}

// The far end of a removed zero-length edge, left without half-edges: deleted, and its
// partners forget it, as after an edge collapse.
void remove_end_vertex(DequeMesh& mesh, DequeVertex& v) {
  mesh.remove_vertex(&v);
  for (const int p : v.partners) {
    if (p != v.id && in_range(p, mesh.m_vertices.size())) {
      mesh.m_vertices[static_cast<std::size_t>(p)].partners.erase(v.id);
    }
  }
}

// Gives `v` a live outgoing half-edge from its outgoing list when it lost the one it had.
void reseat_outgoing(DequeMesh& mesh, DequeVertex& v) {
  if (v.halfedge != nullptr && !mesh.is_halfedge_deleted(v.halfedge) &&
      v.halfedge->origin == &v) {
    return;
  }
  if (!in_range(v.id, mesh.m_vertex_outgoing.size())) return;
  for (const int id : mesh.m_vertex_outgoing[static_cast<std::size_t>(v.id)]) {
    if (!in_range(id, mesh.m_halfedges.size()) || mesh.is_halfedge_id_deleted(id)) continue;
    DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
    if (h.origin == &v) {
      v.halfedge = &h;
      return;
    }
  }
}

// The part id of `face` plus one; never 0, which would read as success.
int failure_code(const DequeMesh& mesh, int face) {
  const int code = in_range(face, mesh.m_faces.size())
                       ? mesh.m_faces[static_cast<std::size_t>(face)].part + 1
                       : -1;
  return code != 0 ? code : -1;
}

}  // namespace

int DequeMesh::regroup_cylinder_faces(const std::set<int>& surfaces,
                                      ContactSurfaceContext* context) {
  for (const int s : surfaces) {
    if (!in_range(s, m_surfaces.size())) continue;
    // Deque: the reference survives the surfaces appended below.
    BrepSurfaceData& S = m_surfaces[static_cast<std::size_t>(s)];
    if (S.type != Cylinder || S.faces.empty()) continue;
    const Vec3 c = S.axis;
    // The face whose part id names a failure: the smallest id that addresses a face.
    const auto smallest = S.faces.lower_bound(0);
    const int first_face = smallest != S.faces.end() ? *smallest : -1;

    std::map<int, std::vector<DequeHalfedge*>> generators;
    std::set<int> band;
    std::set<int> misfits;

    // 1. Classification.
    const std::vector<int> ids(S.faces.begin(), S.faces.end());
    for (const int id : ids) {
      if (!in_range(id, m_faces.size()) || is_face_id_deleted(id)) {
        S.faces.erase(id);
        continue;
      }
      DequeFace& F = m_faces[static_cast<std::size_t>(id)];
      // Removing a degenerate edge leaves the face with one edge fewer; it is classified
      // again (at most once per edge it had), so that it never ends on no face set.
      for (int pass = 0;; ++pass) {
        if (is_face_id_deleted(id)) {
          S.faces.erase(id);
          break;
        }
        BandWalk w = walk_band_face(F, c);
        if (w.broken || pass > 1000) {
          misfits.insert(id);
          break;
        }
        if (w.walked == 2) {
          if (w.stop->face != nullptr) remove_two_edge_face(*w.stop->face);
          if (is_face_id_deleted(id)) {
            S.faces.erase(id);
            break;
          }
          if (!w.stopped_short) {  // a two-edge loop that could not be dropped
            misfits.insert(id);
            break;
          }
        }
        if (w.stopped_short) {
          DequeHalfedge* e = w.stop;
          DequeVertex* far = e->target_vertex();
          // A far end with a fan of its own besides the collapsed one keeps that fan.
          const bool far_kept = far != nullptr && e->twin != nullptr &&
                                e->twin->origin == far && fan_misses_outgoing(*far, *e->twin);
          collapse_edge_onto_origin(e);
          if (!is_halfedge_deleted(e)) {  // nothing could be removed
            misfits.insert(id);
            break;
          }
          if (far != nullptr && far != e->origin) {
            if (far_kept) {
              reseat_outgoing(*this, *far);
            } else {
              remove_end_vertex(*this, *far);
            }
          }
          continue;
        }
        const int t = static_cast<int>(w.generators.size());
        const bool triangle = w.walked == 3;
        if (t >= 2 || (t == 1 && triangle)) {
          if (t >= 3) {
            if (w.walked == 4 && t == 3 && w.least_axial != nullptr) {
              // The face keeps two generators; its list follows.
              w.least_axial->generator = false;
              std::erase(w.generators, w.least_axial);
              band.insert(id);
            } else {
              misfits.insert(id);
            }
          } else {
            band.insert(id);
          }
        } else if (t == 1) {
          DequeHalfedge* o = w.last;
          DequeHalfedge* opposite =
              o->next != nullptr && o->next->next != nullptr ? o->next->next : nullptr;
          if (w.walked == 4 && opposite != nullptr &&
              std::fabs(Vec3::dot(opposite->direction(), c)) > 0.99) {
            process_axial_edge(opposite);
            // A flag set there makes the edge one of the face's generators.
            if (opposite->generator) w.generators.push_back(opposite);
            band.insert(id);
          } else {
            misfits.insert(id);
          }
        } else if (triangle) {
          move_to_own_free_form_surface(*this, s, F);
        } else {
          m_demoted_cylinders.insert(s);
          return failure_code(*this, first_face);
        }
        generators[id] = std::move(w.generators);
        break;
      }
    }

    // 2. Misfits.
    for (const int id : misfits) {
      move_to_own_free_form_surface(*this, s, m_faces[static_cast<std::size_t>(id)]);
    }

    // 3.
    S.faces.clear();

    // 4 and 5. The first band keeps S, every further one gets a copy.
    bool first_band = true;
    while (!band.empty()) {
      const int f0 = *band.begin();
      int target = s;
      if (!first_band) target = add_surface_copy(S);
      BrepSurfaceData& T = m_surfaces[static_cast<std::size_t>(target)];

      std::vector<DequeHalfedge*> stack;
      auto push_twin = [&](DequeHalfedge* g) {
        if (g != nullptr && g->twin != nullptr && !is_partner_boundary(*g)) {
          stack.push_back(g->twin);
        }
      };
      for (DequeHalfedge* g : generators[f0]) push_twin(g);
      T.faces.insert(f0);
      m_faces[static_cast<std::size_t>(f0)].surface = target;
      band.erase(f0);

      auto lies_on_target = [&](const DequeHalfedge* e) {
        return e != nullptr && e->twin != nullptr && e->twin->face != nullptr &&
               e->twin->face->surface == target;
      };
      while (!stack.empty()) {
        DequeHalfedge* D = stack.back();
        stack.pop_back();
        DequeFace* F = D->face;
        if (F == nullptr || band.count(F->id) == 0) continue;
        T.faces.insert(F->id);
        F->surface = target;
        const std::vector<DequeHalfedge*>& list = generators[F->id];
        if (list.size() == 2 && (list[0] == D || list[1] == D)) {
          DequeHalfedge* other = list[0] == D ? list[1] : list[0];
          if (first_band) {
            push_twin(other);
          } else {
            DequeHalfedge* Tw = other->twin;
            if (Tw != nullptr && !lies_on_target(Tw->next) && !lies_on_target(Tw->prev)) {
              push_twin(other);
            }
          }
        }
        band.erase(F->id);
      }
      if (!first_band) {
        add_surface_frame_marked(target);
        if (context != nullptr) context->note_surface_split(T, s);
      }
      first_band = false;
    }

    // 6.
    if (context != nullptr) context->note_surface_done(S);
  }
  return 0;
}

}  // namespace KestGeometry

// Clean-up of the open half-edges before zipping: short, spiky, sliver and flat triangles.

#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

namespace {

// A null next rules a half-edge out even when it has no twin.
bool is_open(const DequeHalfedge* h) {
  return h != nullptr && h->twin == nullptr && h->next != nullptr;
}

const KestUtil::SmallIdSet* outgoing_list(const DequeMesh& mesh, const DequeVertex* v) {
  if (v == nullptr || v->id < 0 ||
      static_cast<std::size_t>(v->id) >= mesh.m_vertex_outgoing.size()) {
    return nullptr;
  }
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
}

KestUtil::SmallIdSet* outgoing_list(DequeMesh& mesh, const DequeVertex* v) {
  // The cast only takes back the const added for the lookup, since the mesh passed in is not
  // const.
  return const_cast<KestUtil::SmallIdSet*>(outgoing_list(static_cast<const DequeMesh&>(mesh), v));
}

std::size_t registered_count(const DequeMesh& mesh, const DequeVertex* v) {
  const KestUtil::SmallIdSet* list = outgoing_list(mesh, v);
  return list != nullptr ? list->size() : 0;
}

bool is_triangle(const DequeHalfedge* e) {
  return e->next != nullptr && e->prev != nullptr && e->next->next == e->prev;
}

Vec3 normal_of(const DequeHalfedge* h) {
  // Without a face the zero vector makes every dot product 0, so such a half-edge never passes a
  // test for opposite normals.
  return h->face != nullptr ? h->face->normal : Vec3{0.0, 0.0, 0.0};
}

}  // namespace

// Looks at border half-edges that arrive at p's origin or leave its target, and accepts those more
// than about 154 degrees off p's direction. For p from (0,0,0) to (1,0,0), a border half-edge from
// there to (0.5,0.1,0) gives about -0.98 and counts.
bool EdgeZipper::has_reverse_open_neighbour(const DequeHalfedge* p) const {
  if (m_mesh == nullptr || p == nullptr || p->next == nullptr) return false;
  const Vec3 d = p->direction();
  if (const KestUtil::SmallIdSet* at = outgoing_list(*m_mesh, p->origin)) {
    for (int id : *at) {
      const DequeHalfedge* r = m_mesh->halfedge_at(id);
      if (r != nullptr && is_open(r->prev) && Vec3::dot(r->prev->direction(), d) < -0.9) {
        return true;
      }
    }
  }
  if (const KestUtil::SmallIdSet* at = outgoing_list(*m_mesh, p->target_vertex())) {
    for (int id : *at) {
      const DequeHalfedge* r = m_mesh->halfedge_at(id);
      if (is_open(r) && Vec3::dot(r->direction(), d) < -0.9) return true;
    }
  }
  return false;
}

// Floods over twins from p's face, which is itself not tested for being bad. One neighbour on
// another surface or of good shape makes the result false, so true means that only edges without a
// face across bound the patch. After false, `faces` may hold a partial set.
bool EdgeZipper::collect_bad_patch(DequeHalfedge* p, std::set<int>& faces) const {
  faces.clear();
  if (m_mesh == nullptr || p == nullptr || p->face == nullptr) return false;
  const int surface = p->face->surface;
  std::vector<int> stack{p->face->id};
  const std::size_t limit = m_mesh->m_halfedges.size();
  while (!stack.empty()) {
    const int id = stack.back();
    stack.pop_back();
    if (!faces.insert(id).second) continue;
    const DequeFace* face = m_mesh->face_at(id);
    const DequeHalfedge* h = face->first;
    std::size_t steps = 0;
    do {
      if (h == nullptr || ++steps > limit) return false;
      const DequeFace* across = h->twin != nullptr ? h->twin->face : nullptr;
      if (across != nullptr && faces.count(across->id) == 0) {
        if (across->surface != surface || !across->is_bad_triangle(0.005)) return false;
        stack.push_back(across->id);
      }
      h = h->next;
    } while (h != face->first);
  }
  return true;
}

// The rules are tried in order, and one that edits the mesh returns at once, since p and its
// neighbours may no longer exist. 0 covers both an edit and nothing to do; other values are -2,
// -119999 or the result of collapse_bridge_edge.
int EdgeZipper::clean_open_edge(DequeHalfedge* p) {
  if (m_mesh == nullptr || m_doctor == nullptr || p == nullptr || p->next == nullptr ||
      p->prev == nullptr) {
    return 0;
  }
  DequeMesh& mesh = *m_mesh;
  MeshDoctor& doctor = *m_doctor;
  const Vec3 d = p->direction();
  DequeHalfedge* pn = p->next;
  DequeHalfedge* pp = p->prev;
  // Touches no twin itself, so a rule that removes a triangle with a paired side first clears the
  // twin across that side and files it as open.
  auto remove_triangle = [&]() {
    mesh.remove_face(p->face);
    doctor.remove_halfedge(p);
    doctor.remove_halfedge(pn);
    doctor.remove_halfedge(pp);
  };
  auto keeper = [&](DequeHalfedge* e, const DequeVertex* keep) {
    // The callee takes the id by reference; a local copy is passed and its final value is ignored.
    int id = keep->id;
    doctor.merge_edge_into_keeper(e, id);
  };

  // 1. A very short edge.
  if (p->length() < 0.00199999998) {
    collapse_triangle_edge(p);
    return 0;
  }
  // 2. An isolated triangle goes unless a neighbour runs back along one of its sides.
  bool isolated = false;
  // The flag stays true only for a triangle with open sides that has a reverse neighbour; rule 8
  // reads it again.
  if (is_open(pn) && is_open(pp) && is_triangle(p)) {
    isolated = has_reverse_open_neighbour(p) || has_reverse_open_neighbour(pp) ||
               has_reverse_open_neighbour(pn);
    if (!isolated) {
      remove_triangle();
      return 0;
    }
  }
  // Near -1 means that pn doubles back along p. A count of 1 at the target means that a single
  // half-edge is registered as leaving it.
  const double turn_next = Vec3::dot(d, pn->direction());
  const bool lone_target = registered_count(mesh, p->target_vertex()) == 1;
  // 3. A spike at p's target with a patch of bad triangles hanging on it.
  if (turn_next < -0.9 && lone_target) {
    std::set<int> patch;
    if (collect_bad_patch(p, patch)) {
      for (int id : patch) {
        DequeFace* face = mesh.face_at(id);
        mesh.remove_face(face);
        DequeHalfedge* h = face->first;
        // The loop is gathered before any half-edge is removed, so the walk does not depend on
        // links of removed ones.
        std::vector<DequeHalfedge*> loop;
        do {
          loop.push_back(h);
          h = h->next;
        } while (h != nullptr && h != face->first && loop.size() <= mesh.m_halfedges.size());
        for (DequeHalfedge* e : loop) {
          doctor.remove_halfedge(e);
          if (e->twin == nullptr) m_open_edges.erase(e->id);
        }
      }
      return 0;
    }
  }
  // 4. A short edge beside a spike.
  if (is_open(pn) && pp->twin != nullptr && turn_next < -0.6 && lone_target &&
      pp->length() < 0.0499999995) {
    // A half-edge leaving a nearby vertex and running against p or pn blocks the collapse, and the
    // later rules get their turn.
    bool near_runs_back = false;
    auto near = m_near_vertices.find(p->target_vertex()->id);
    if (near != m_near_vertices.end()) {
      for (int w : near->second) {
        if (w < 0 || static_cast<std::size_t>(w) >= mesh.m_vertices.size()) continue;
        const KestUtil::SmallIdSet* at =
            outgoing_list(mesh, &mesh.m_vertices[static_cast<std::size_t>(w)]);
        if (at == nullptr) continue;
        for (int id : *at) {
          const DequeHalfedge* m = mesh.halfedge_at(id);
          if (m != nullptr && m->next != nullptr &&
              (Vec3::dot(m->direction(), d) < -0.9 ||
               Vec3::dot(m->direction(), pn->direction()) < -0.9)) {
            near_runs_back = true;
          }
        }
      }
    }
    if (!near_runs_back) {
      // The end of pp that touches more surfaces is kept; a tie, such as 2 and 2, keeps p's
      // origin.
      const DequeVertex* keep =
          doctor.vertex_surface_count(pp->origin->id) > doctor.vertex_surface_count(p->origin->id)
              ? pp->origin
              : p->origin;
      // p's triangle is gone either way: nothing further to do with p.
      return collapse_bridge_edge(pp, keep);
    }
  }
  // 5. Slivers against a face folded back onto p's.
  const double lp = p->length();
  const double lb = pp->length();
  const double la = pn->length();
  const Vec3 n = normal_of(p);
  auto folded = [&](const DequeHalfedge* e) {
    return e->twin != nullptr && Vec3::dot(normal_of(e->twin), n) < -0.9999;
  };
  // With lp 1 and lb 0.04 the ratio is 25, so pp collapses if the face across it is folded back;
  // with lb 0.06 it is about 16.7 and pp stays. The 1e-5 test comes first and also keeps a zero
  // length out of the division. Here and for pn the kept vertex is an end of p, so the third
  // corner is the one that gives way.
  if ((lb < 1e-5 || (lp / lb > 20.0 && lb < 0.099999999)) && folded(pp)) {
    keeper(pp, p->origin);
    return 0;
  }
  if ((la < 1e-5 || (lp / la > 20.0 && la < 0.099999999)) && folded(pn)) {
    keeper(pn, pn->origin);
    return 0;
  }
  if (folded(pp) && folded(pn) && pp->twin->face != nullptr && pn->twin->face != nullptr &&
      pp->twin->face->surface_type == Plane && pn->twin->face->surface_type == Plane) {
    if (lb < la) {
      keeper(pp, p->origin);
    } else {
      keeper(pn, pn->origin);
    }
    return 0;
  }
  // 6. A needle at p's target.
  const double turn_prev = Vec3::dot(d, pp->direction());
  // All three sides lie nearly on one line and pp is the paired one. Its twin is opened and filed
  // before the triangle goes, so it does not keep a link to a removed half-edge.
  if (turn_next < -0.999 && lone_target && is_open(pn) && pp->twin != nullptr &&
      (turn_prev > 0.999 || turn_prev < -0.999)) {
    DequeHalfedge* q = pp->twin;
    q->twin = nullptr;
    m_open_edges.insert(q->id);
    remove_triangle();
    return 0;
  }
  // 7. A flat triangle: its longest side.
  DequeHalfedge* e = nullptr;
  // Positions along p's line show the choice. For p from 0 to 10 and the third corner at 4, both
  // neighbours run back and p is longest; at -3 only pn runs back, and it is longest with 13; at
  // 14 only pp runs back, and it is longest with 14.
  if (turn_next < -0.999999999) {
    e = turn_prev < -0.999999 ? p : pn;
  } else if (turn_prev < -0.999999999) {
    e = pp;
  } else {
    return 0;
  }
  // 8. The longest side is one of the other two.
  if (e != p) {
    if (e->twin != nullptr) {
      // p being clearly longer contradicts the choice of e as the longest side.
      if (lp > e->length() + 0.00099999999) return -2;
      // Measures how far e leads sideways from p's line within the face; at 0.00099999999 or more
      // the triangle is left alone.
      if (!(Vec3::dot(e->edge_vector(), Vec3::cross(n, d)) < 0.00099999999)) return 0;
      // Both halves leave the outgoing lists before the edge goes. The two faces along e then
      // become one, which is cut again by the other diagonal, from l's target to q's origin.
      if (KestUtil::SmallIdSet* at = outgoing_list(mesh, e->origin)) at->erase(e->id);
      if (KestUtil::SmallIdSet* at = outgoing_list(mesh, e->twin->origin)) at->erase(e->twin->id);
      mesh.remove_edge_and_merge_faces(e->twin);
      DequeHalfedge* q = e->prev;
      DequeHalfedge* l = q->next;
      mesh.add_diagonal(l->target_vertex(), l, q->origin, q);
      return 0;
    }
    DequeHalfedge* f = e->next == p ? e->next->next : e->next;
    if (f->twin != nullptr) {
      DequeHalfedge* across = f->twin;
      across->twin = nullptr;
      m_open_edges.insert(across->id);
      remove_triangle();
      return 0;
    }
    // A triangle with both other sides open always has the flag set here, as rule 2 would have
    // removed it otherwise. The code is thus left for loops that are not triangles.
    if (!isolated) return -119999;
    remove_triangle();
    return 0;
  }
  // 9. p is the longest side: the third vertex lies between p's ends.
  DequeHalfedge* g = pp;
  DequeHalfedge* f = pn;
  if (f->twin != nullptr && is_open(g)) {
    // The corner to be cut off must have no other registered half-edge leaving it; the mirrored
    // case below asks the same of p's target.
    if (registered_count(mesh, p->origin) != 1) return 0;
    remove_dangling_triangle(g);
    return 0;
  }
  if (f->twin != nullptr && g->twin != nullptr) {
    bool other_at_origin = false;
    if (const KestUtil::SmallIdSet* at = outgoing_list(mesh, p->origin)) {
      // g's twin also starts at p's origin, so it and p are the two expected there; any further id
      // means that other faces use this vertex.
      for (int id : *at) other_at_origin = other_at_origin || (id != p->id && id != g->twin->id);
    }
    if (other_at_origin) {
      if (const KestUtil::SmallIdSet* at = outgoing_list(mesh, p->target_vertex())) {
        for (int id : *at) {
          const DequeHalfedge* r = mesh.halfedge_at(id);
          // p's origin is in use by others, so its target would have to move instead; a further
          // paired half-edge leaving the target rules that out too.
          if (id != f->id && r != nullptr && r->twin != nullptr) return -2;
        }
      }
      keeper(f, g->origin);
      return 0;
    }
    // Nothing else leaves p's origin, so that end is drawn to the third corner, which stays in
    // place.
    keeper(g, g->origin);
    return 0;
  }
  if (is_open(f) && g->twin != nullptr) {
    if (!lone_target) return 0;
    remove_dangling_triangle(p);
    return 0;
  }
  // Both other sides are open here, so no twin has to be opened first.
  remove_triangle();
  return 0;
}

}  // namespace KestGeometry

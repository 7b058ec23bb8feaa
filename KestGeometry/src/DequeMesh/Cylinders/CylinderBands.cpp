// Regrouping of the faces of cylinder surfaces into bands: strips of faces joined across
// generator edges. Faces that fit no band go to free-form surfaces of their own; every band
// after the first gets a copy of its cylinder surface.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/Cylinders/IdSnapshot.h"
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

// Walks into `w`, whose generator list keeps its buffer from the walk before.
void walk_band_face(DequeFace& face, const Vec3& axis, BandWalk& w) {
  w.walked = 0;
  w.stop = nullptr;
  w.stopped_short = false;
  w.broken = false;
  w.generators.clear();
  w.least_axial = nullptr;
  w.last = nullptr;
  DequeHalfedge* start = face.first;
  DequeHalfedge* h = start;
  double bound = 1.0;
  while (true) {
    // Lengths and directions need both ends.
    if (!has_ends(h)) {
      w.broken = true;
      return;
    }
    if (h->length() < 1e-10) {
      w.stop = h;
      w.stopped_short = true;
      return;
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
      return;
    }
    if (static_cast<std::size_t>(w.walked) >= kLoneLoopStepCap) {
      w.broken = true;
      return;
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
  mesh.unlink_partners_of(v);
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

// The face lists of one regrouping, kept from surface to surface for their buffers. Faces
// are classified once each in ascending id order, so each list is sorted by id as it grows.
struct BandLists {
  // A face that joined a band, with its generators in loop order: a band face has one or
  // two (a third is dropped before it joins, a fourth makes it a misfit).
  struct BandFace {
    int id = -1;
    bool waiting = true;  // not yet taken by a grown band
    std::size_t count = 0;
    DequeHalfedge* generators[2] = {nullptr, nullptr};

    std::span<DequeHalfedge* const> list() const { return {generators, count}; }
  };
  std::vector<BandFace> band;
  std::size_t band_left = 0;   // faces still waiting for a band
  std::size_t band_front = 0;  // no waiting face before this entry
  std::vector<int> misfits;
  BandWalk walk;
  // The face set the surface had before the bands grew; its nodes move to the bands.
  std::set<int> former_faces;
  std::vector<DequeHalfedge*> stack;  // of a band's growth
  std::vector<int> ids;               // the face set as classification found it

  void clear() {
    band.clear();
    band_left = 0;
    band_front = 0;
    misfits.clear();
  }
  void add_band_face(int id, const std::vector<DequeHalfedge*>& generators) {
    BandFace f;
    f.id = id;
    f.count = std::min<std::size_t>(generators.size(), 2);
    for (std::size_t k = 0; k < f.count; ++k) f.generators[k] = generators[k];
    band.push_back(f);
    ++band_left;
  }
  // The waiting band face `id`; null when it is none.
  BandFace* waiting(int id) {
    const auto it = std::lower_bound(band.begin(), band.end(), id,
                                     [](const BandFace& f, int x) { return f.id < x; });
    return it != band.end() && it->id == id && it->waiting ? &*it : nullptr;
  }
  // The waiting band face of the smallest id; null when none waits.
  BandFace* first_waiting() {
    if (band_left == 0) return nullptr;
    while (!band[band_front].waiting) ++band_front;
    return &band[band_front];
  }
  void leave(BandFace& f) {
    f.waiting = false;
    --band_left;
  }
  // Puts face `id` into `faces`, with its node from the former face set when it has one.
  void move_face(std::set<int>& faces, int id) {
    auto node = former_faces.extract(id);
    if (node.empty()) {
      faces.insert(id);
    } else {
      faces.insert(std::move(node));
    }
  }
};

// The regrouping of the faces of one cylinder surface S (index s) into bands.
class BandRegrouping {
 public:
  BandRegrouping(DequeMesh& mesh, int s, ContactSurfaceContext* context, BandLists& lists)
      : m_mesh(mesh),
        m_s(s),
        S(mesh.m_surfaces[static_cast<std::size_t>(s)]),
        m_c(S.axis),
        m_context(context),
        m_lists(lists) {
    // The face whose part id names a failure: the smallest id that addresses a face.
    const auto smallest = S.faces.lower_bound(0);
    m_first_face = smallest != S.faces.end() ? *smallest : -1;
    m_lists.clear();
    m_lists.band.reserve(S.faces.size());
  }

  // 1. Every face of S goes into a band, to the misfits, onto a free-form surface of its
  // own or out of S (deleted); a failure code when S cannot be banded at all.
  std::optional<int> classify();
  // 2. Misfits go to free-form surfaces of their own.
  void move_misfits();
  // 4 and 5. The first band keeps S, every further one gets a copy.
  void grow_bands();

 private:
  std::optional<int> classify_face(int id, DequeFace& F);
  bool drop_two_edge_loop(const BandWalk& w, int id);
  bool collapse_short_edge(const BandWalk& w, int id);
  std::optional<int> sort_by_generators(BandWalk& w, int id, DequeFace& F);
  void grow_band(BandLists::BandFace& band_face, bool first_band);

  DequeMesh& m_mesh;
  const int m_s;
  // Deque: the reference survives the surfaces appended below.
  BrepSurfaceData& S;
  const Vec3 m_c;
  ContactSurfaceContext* const m_context;
  int m_first_face = -1;
  BandLists& m_lists;
};

std::optional<int> BandRegrouping::classify() {
  std::vector<int>& ids = m_lists.ids;
  snapshot_ids(S.faces, ids);
  for (const int id : ids) {
    if (!in_range(id, m_mesh.m_faces.size()) || m_mesh.is_face_id_deleted(id)) {
      S.faces.erase(id);
      continue;
    }
    const std::optional<int> failure =
        classify_face(id, m_mesh.m_faces[static_cast<std::size_t>(id)]);
    if (failure) return failure;
  }
  return std::nullopt;
}

// Removing a degenerate edge leaves the face with one edge fewer; it is classified again (at
// most once per edge it had), so that it never ends on no face set.
std::optional<int> BandRegrouping::classify_face(int id, DequeFace& F) {
  for (int pass = 0;; ++pass) {
    if (m_mesh.is_face_id_deleted(id)) {
      S.faces.erase(id);
      return std::nullopt;
    }
    BandWalk& w = m_lists.walk;
    walk_band_face(F, m_c, w);
    if (w.broken || pass > 1000) {
      m_lists.misfits.push_back(id);
      return std::nullopt;
    }
    if (w.walked == 2 && !drop_two_edge_loop(w, id)) return std::nullopt;
    if (w.stopped_short) {
      if (!collapse_short_edge(w, id)) return std::nullopt;
      continue;
    }
    return sort_by_generators(w, id, F);
  }
}

// A two-edge loop is removed; false when the face is done with (gone, or a misfit when the
// loop could not be dropped).
bool BandRegrouping::drop_two_edge_loop(const BandWalk& w, int id) {
  if (w.stop->face != nullptr) m_mesh.remove_two_edge_face(*w.stop->face);
  if (m_mesh.is_face_id_deleted(id)) {
    S.faces.erase(id);
    return false;
  }
  if (!w.stopped_short) {  // a two-edge loop that could not be dropped
    m_lists.misfits.push_back(id);
    return false;
  }
  return true;
}

// The zero-length edge where the walk stopped is collapsed onto its origin; false (the face
// a misfit) when nothing could be removed.
bool BandRegrouping::collapse_short_edge(const BandWalk& w, int id) {
  DequeHalfedge* e = w.stop;
  DequeVertex* far = e->target_vertex();
  // A far end with a fan of its own besides the collapsed one keeps that fan.
  const bool far_kept = far != nullptr && e->twin != nullptr && e->twin->origin == far &&
                        m_mesh.fan_misses_outgoing(*far, *e->twin);
  m_mesh.collapse_edge_onto_origin(e);
  if (!m_mesh.is_halfedge_deleted(e)) {  // nothing could be removed
    m_lists.misfits.push_back(id);
    return false;
  }
  if (far != nullptr && far != e->origin) {
    if (far_kept) {
      reseat_outgoing(m_mesh, *far);
    } else {
      remove_end_vertex(m_mesh, *far);
    }
  }
  return true;
}

// By its generators the face joins a band, becomes a misfit or goes to a free-form surface;
// a face without any that is no triangle makes the whole surface fail.
std::optional<int> BandRegrouping::sort_by_generators(BandWalk& w, int id, DequeFace& F) {
  bool band = false;
  const int t = static_cast<int>(w.generators.size());
  const bool triangle = w.walked == 3;
  if (t >= 2 || (t == 1 && triangle)) {
    if (t >= 3) {
      if (w.walked == 4 && t == 3 && w.least_axial != nullptr) {
        // The face keeps two generators; its list follows.
        w.least_axial->generator = false;
        std::erase(w.generators, w.least_axial);
        band = true;
      } else {
        m_lists.misfits.push_back(id);
      }
    } else {
      band = true;
    }
  } else if (t == 1) {
    DequeHalfedge* o = w.last;
    DequeHalfedge* opposite =
        o->next != nullptr && o->next->next != nullptr ? o->next->next : nullptr;
    if (w.walked == 4 && opposite != nullptr &&
        std::fabs(Vec3::dot(opposite->direction(), m_c)) > 0.99) {
      m_mesh.process_axial_edge(opposite);
      // A flag set there makes the edge one of the face's generators.
      if (opposite->generator) w.generators.push_back(opposite);
      band = true;
    } else {
      m_lists.misfits.push_back(id);
    }
  } else if (triangle) {
    move_to_own_free_form_surface(m_mesh, m_s, F);
  } else {
    m_mesh.m_demoted_cylinders.insert(m_s);
    return failure_code(m_mesh, m_first_face);
  }
  if (band) m_lists.add_band_face(id, w.generators);
  return std::nullopt;
}

void BandRegrouping::move_misfits() {
  for (const int id : m_lists.misfits) {
    move_to_own_free_form_surface(m_mesh, m_s, m_mesh.m_faces[static_cast<std::size_t>(id)]);
  }
}

void BandRegrouping::grow_bands() {
  bool first_band = true;
  for (BandLists::BandFace* f0 = m_lists.first_waiting(); f0 != nullptr;
       f0 = m_lists.first_waiting()) {
    grow_band(*f0, first_band);
    first_band = false;
  }
}

// The band of f0: from f0 across the twins of the generators, a face with two generators
// passing on across its other one (for a further band, only where that does not lead back
// next to the band).
void BandRegrouping::grow_band(BandLists::BandFace& band_face, bool first_band) {
  const int f0 = band_face.id;
  int target = m_s;
  if (!first_band) target = m_mesh.add_surface_copy(S);
  BrepSurfaceData& T = m_mesh.m_surfaces[static_cast<std::size_t>(target)];

  std::vector<DequeHalfedge*>& stack = m_lists.stack;
  stack.clear();
  auto push_twin = [&](DequeHalfedge* g) {
    if (g != nullptr && g->twin != nullptr && !m_mesh.is_partner_boundary(*g)) {
      stack.push_back(g->twin);
    }
  };
  for (DequeHalfedge* g : band_face.list()) push_twin(g);
  m_lists.move_face(T.faces, f0);
  m_mesh.m_faces[static_cast<std::size_t>(f0)].surface = target;
  m_lists.leave(band_face);

  auto lies_on_target = [&](const DequeHalfedge* e) {
    return e != nullptr && e->twin != nullptr && e->twin->face != nullptr &&
           e->twin->face->surface == target;
  };
  while (!stack.empty()) {
    DequeHalfedge* D = stack.back();
    stack.pop_back();
    DequeFace* F = D->face;
    if (F == nullptr) continue;
    BandLists::BandFace* entry = m_lists.waiting(F->id);
    if (entry == nullptr) continue;
    m_lists.move_face(T.faces, F->id);
    F->surface = target;
    const std::span<DequeHalfedge* const> list = entry->list();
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
    m_lists.leave(*entry);
  }
  if (!first_band) {
    m_mesh.add_surface_frame_marked(target);
    if (m_context != nullptr) m_context->note_surface_split(T, m_s);
  }
}

// The lists of one thread, kept from call to call: the level cuts regroup thousands of small
// surfaces one by one. What a large surface made them grow to is given back.
class KeptBandLists {
 public:
  KeptBandLists() : m_lists(kept()) { m_lists.walk.generators.reserve(4); }
  ~KeptBandLists() {
    m_lists.clear();
    m_lists.former_faces.clear();
    m_lists.stack.clear();
    if (m_lists.band.capacity() > kKeptFaces || m_lists.misfits.capacity() > kKeptFaces ||
        m_lists.stack.capacity() > kKeptFaces || m_lists.ids.capacity() > kKeptFaces) {
      m_lists = BandLists();
    }
  }
  KeptBandLists(const KeptBandLists&) = delete;
  KeptBandLists& operator=(const KeptBandLists&) = delete;
  BandLists& operator*() { return m_lists; }

 private:
  static constexpr std::size_t kKeptFaces = 4096;
  static BandLists& kept() {
    static thread_local BandLists lists;
    return lists;
  }
  BandLists& m_lists;
};

}  // namespace

int DequeMesh::regroup_cylinder_faces(const std::set<int>& surfaces,
                                      ContactSurfaceContext* context) {
  KeptBandLists kept;
  BandLists& lists = *kept;
  for (const int s : surfaces) {
    if (!in_range(s, m_surfaces.size())) continue;
    BrepSurfaceData& S = m_surfaces[static_cast<std::size_t>(s)];
    if (S.type != Cylinder || S.faces.empty()) continue;

    BandRegrouping regrouping(*this, s, context, lists);
    if (const std::optional<int> failure = regrouping.classify()) return *failure;
    regrouping.move_misfits();
    // 3.
    lists.former_faces.clear();
    lists.former_faces.swap(S.faces);
    regrouping.grow_bands();
    // 6.
    if (context != nullptr) context->note_surface_done(S);
  }
  return 0;
}

}  // namespace KestGeometry

// Conversions of a part mesh into other representations: the renumbered compact mesh of the
// session, the part meshes of a board split by part, and the pointer-free snapshot.

#include <array>
#include <cstddef>
#include <deque>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Stands for no number, no part and no slot alike; valid ids and numbers start at 0.
constexpr int kNone = -1;
// Below this many faces the triangles are made on the calling thread alone.
constexpr std::ptrdiff_t kParallelFaces = 64;

// Position of `element` in `elements`; kNone for null and for an element that is not stored
// at the position its id names.
template <class T>
int position_of(const T* element, const KestUtil::BlockDeque<T>& elements) {
  if (element == nullptr) return kNone;
  const int id = element->id;
  // Comparing addresses exposes an element of another mesh: its id 3 may be in range here, but
  // elements[3] is a different object.
  if (!in_range(id, elements.size()) || &elements[static_cast<std::size_t>(id)] != element) {
    return kNone;
  }
  return id;
}

// New numbers by old id; kNone for an element that received none.
class Numbering {
 public:
  void reset(std::size_t count) { m_numbers.assign(count, kNone); }
  // Accepts any id, kNone included, so a failed position_of can be passed straight on and comes
  // out as kNone.
  int of(int id) const { return in_range(id, m_numbers.size()) ? m_numbers[static_cast<std::size_t>(id)] : kNone; }
  // Unlike of(), this does not check the id: it has to be below the count given to reset().
  void set(int id, int number) { m_numbers[static_cast<std::size_t>(id)] = number; }

 private:
  std::vector<int> m_numbers;
};

// One run of DequeMesh::convert_into_compact_mesh.
class CompactRenumbering {
 public:
  CompactRenumbering(DequeMesh& mesh, KestMesh& target) : m_mesh(mesh), m_target(target) {}

  int run();

 private:
  bool number_faces_and_halfedges();
  bool number_loop(DequeHalfedge* start, DequeFace& face);
  void number_vertices();
  void clean_relations();
  bool reseat_face_starts();
  bool fill_halfedges();
  int fill_vertices();
  void fill_surfaces();
  bool fill_faces();
  bool fill_face(const DequeFace& f, int number, DequeMesh::FaceTriangles& measured);
  bool copy_special_edges();
  bool finish_halfedges();

  // Gives kNone for null, for a half-edge of another mesh and for one that lies on no numbered
  // loop.
  int halfedge_number(const DequeHalfedge* h) const {
    return m_halfedges.of(position_of(h, m_mesh.m_halfedges));
  }
  int vertex_number(const DequeVertex* v) const {
    return m_vertices.of(position_of(v, m_mesh.m_vertices));
  }
  // The number has to be valid. The address is taken only after run() has given the target's
  // half-edges their final size.
  kest_Halfedge* compact_halfedge(int number) {
    return &m_target.m_halfedges[static_cast<std::size_t>(number)];
  }

  DequeMesh& m_mesh;
  KestMesh& m_target;
  Numbering m_faces;
  Numbering m_halfedges;
  Numbering m_vertices;
  // 1 for a vertex that is the origin of a half-edge on a numbered loop; the others get no number.
  std::vector<char> m_used_vertices;
  std::size_t m_halfedge_count = 0;
  std::size_t m_vertex_count = 0;
  std::vector<int> m_halfedge_face;  // face number per new half-edge number
  std::vector<const DequeHalfedge*> m_by_number;  // half-edge per new number
};

// Numbers what is live, then writes the target through those numbers. Gives 0 on success,
// otherwise -1 or the code from fill_vertices; the order of the steps matters, as each relies on
// the tables of those before it.
int CompactRenumbering::run() {
  m_target.clear_compact_mesh();
  // Comes before the numbering, whose tables are sized by the element counts found at that time.
  if (!m_mesh.fix_vertex_singularities()) return -1;
  if (!number_faces_and_halfedges()) return -1;
  number_vertices();
  clean_relations();
  if (!reseat_face_starts()) return -1;
  // Both get their full size here because fill_halfedges stores addresses of elements that are
  // filled in later.
  m_target.m_vertices.resize(m_vertex_count);
  m_target.m_halfedges.resize(m_halfedge_count);
  if (!fill_halfedges()) return -1;
  if (const int result = fill_vertices(); result != 0) return result;
  fill_surfaces();
  if (!fill_faces()) return -1;
  if (!copy_special_edges()) return -1;
  // The source mesh changes as well: its deleted-id sets and frames are emptied. This waits until
  // the steps above, which still ask for deleted ids, have succeeded.
  m_mesh.m_deleted_halfedges.clear();
  m_mesh.m_deleted_faces.clear();
  m_mesh.m_deleted_vertices.clear();
  m_mesh.m_surface_frames.clear();
  return finish_halfedges() ? 0 : -1;
}

// Gives faces consecutive numbers in id order and half-edges consecutive numbers in loop order,
// outer loop before holes. If face 1 of 0 to 2 is deleted, face 2 becomes 1; with a triangle and a
// quadrilateral the half-edges are 0 to 2 and 3 to 6.
bool CompactRenumbering::number_faces_and_halfedges() {
  m_faces.reset(m_mesh.m_faces.size());
  m_halfedges.reset(m_mesh.m_halfedges.size());
  m_used_vertices.assign(m_mesh.m_vertices.size(), 0);
  int face_count = 0;
  for (std::size_t i = 0; i < m_mesh.m_faces.size(); ++i) {
    DequeFace& face = m_mesh.m_faces[i];
    if (m_mesh.is_face_id_deleted(static_cast<int>(i))) continue;
    m_faces.set(static_cast<int>(i), face_count++);
    // fill_face copies the normal later, so that of a free-form face is brought up to date first.
    if (face.surface_type == Freeform) face.update_normal();
    if (!number_loop(face.first, face)) return false;
    for (DequeHalfedge* start : face.inner_loops) {
      if (!number_loop(start, face)) return false;
    }
  }
  m_target.m_faces.resize(static_cast<std::size_t>(face_count));
  return true;
}

// False at a missing link, at a half-edge or origin that is not an element of the mesh, at a
// half-edge met before and for a loop that does not close within the half-edge count.
bool CompactRenumbering::number_loop(DequeHalfedge* start, DequeFace& face) {
  bool sound = true;
  const WalkEnd end = walk_loop(start, m_mesh.m_halfedges.size(), [&](DequeHalfedge& h) {
    const int origin = position_of(h.origin, m_mesh.m_vertices);
    // A half-edge that already has a number belongs to a loop walked before, or this walk has run
    // back into its own middle; either way it cannot be numbered twice.
    sound = position_of(&h, m_mesh.m_halfedges) != kNone && origin != kNone &&
            m_halfedges.of(h.id) == kNone;
    if (!sound) return false;
    // Number and list entry are made together, so m_by_number[n] is the half-edge with number n.
    m_halfedges.set(h.id, static_cast<int>(m_halfedge_count++));
    m_by_number.push_back(&h);
    m_used_vertices[static_cast<std::size_t>(origin)] = 1;
    // The loop decides: a half-edge that names another face is corrected to the face whose loop
    // holds it.
    if (h.face != &face) h.face = &face;
    return true;
  });
  // Both tests are needed: sound reports a bad element found by the visitor, the end value a walk
  // that ran out without closing.
  return sound && end == WalkEnd::Closed;
}

// Live, used vertices are numbered in id order, so with ids 0, 1 and 3 in use they become 0, 1 and
// 2. Later steps rely on numbers ascending with ids.
void CompactRenumbering::number_vertices() {
  m_vertices.reset(m_mesh.m_vertices.size());
  for (std::size_t i = 0; i < m_mesh.m_vertices.size(); ++i) {
    if (m_mesh.is_vertex_id_deleted(static_cast<int>(i)) || !m_used_vertices[i]) continue;
    m_vertices.set(static_cast<int>(i), static_cast<int>(m_vertex_count++));
  }
}

// Keeps a relation only if the other half-edge is live and lists this one too: if 5 names 9 but 9
// does not name 5, the entry is removed from 5. This has to precede fill_halfedges, which fails on
// a related half-edge without a number.
void CompactRenumbering::clean_relations() {
  for (DequeHalfedge& h : m_mesh.m_halfedges) {
    if (m_mesh.is_halfedge_id_deleted(h.id)) continue;
    for (auto it = h.related.begin(); it != h.related.end();) {
      const DequeHalfedge* r = m_mesh.halfedge_at(*it);
      const bool keep = r != nullptr && !m_mesh.is_halfedge_id_deleted(*it) &&
                        r->related.count(h.id) != 0;
      // erase() returns the following position; advancing an iterator to an erased element would
      // be invalid.
      it = keep ? std::next(it) : h.related.erase(it);
    }
  }
}

// Moves each face's start to the last half-edge on its outer loop whose origin was not met earlier
// in the walk. Origins A, B, C, B starting at A move the start to C; a plain loop of four moves it
// to the fourth.
bool CompactRenumbering::reseat_face_starts() {
  // met[v] holds the number of the last face whose walk met vertex v (every origin on a live
  // loop is an element of the mesh, checked while numbering).
  std::vector<int> met(m_mesh.m_vertices.size(), kNone);
  // The face number serves as the mark in met, so the table needs no clearing between faces.
  for (std::size_t i = 0; i < m_mesh.m_faces.size(); ++i) {
    const int number = m_faces.of(static_cast<int>(i));
    if (number == kNone) continue;
    DequeFace& face = m_mesh.m_faces[i];
    DequeHalfedge* const first = face.first;
    // A loop of a single half-edge is refused. The links can be followed unchecked because
    // number_loop has already seen this loop close.
    if (first->next == first) return false;
    met[static_cast<std::size_t>(first->origin->id)] = number;
    DequeHalfedge* last_new = nullptr;
    for (DequeHalfedge* h = first->next; h != first; h = h->next) {
      int& seen = met[static_cast<std::size_t>(h->origin->id)];
      if (seen == number) continue;
      seen = number;
      last_new = h;
    }
    if (last_new != nullptr) face.first = last_new;
  }
  return true;
}

// Turns the links of each numbered half-edge into addresses in the target. The face is kept as a
// number for now and becomes a pointer in finish_halfedges.
bool CompactRenumbering::fill_halfedges() {
  m_halfedge_face.assign(m_halfedge_count, kNone);
  // In number order, so that every related list goes to the end of the map.
  for (std::size_t n = 0; n < m_by_number.size(); ++n) {
    const DequeHalfedge& h = *m_by_number[n];
    const int number = static_cast<int>(n);
    const int next = halfedge_number(h.next);
    const int prev = halfedge_number(h.prev);
    const int twin = halfedge_number(h.twin);
    const int origin = vertex_number(h.origin);
    // Each link is mandatory, the twin included: a half-edge on an open border makes the
    // conversion fail.
    if (next == kNone || prev == kNone || twin == kNone || origin == kNone) return false;
    kest_Halfedge& t = m_target.m_halfedges[static_cast<std::size_t>(number)];
    t.id = number;
    t.next = compact_halfedge(next);
    t.prev = compact_halfedge(prev);
    t.twin = compact_halfedge(twin);
    t.origin = &m_target.m_vertices[static_cast<std::size_t>(origin)];
    m_halfedge_face[static_cast<std::size_t>(number)] =
        m_faces.of(position_of(h.face, m_mesh.m_faces));
    // A flag of 1 says that m_related_halfedges has an entry under this number.
    t.flag = h.related.empty() ? 0 : 1;
    if (h.related.empty()) continue;
    std::vector<kest_Halfedge*>& related =
        m_target.m_related_halfedges
            .emplace_hint(m_target.m_related_halfedges.end(), number, std::vector<kest_Halfedge*>())
            ->second;
    related.reserve(h.related.size());
    for (const int r : h.related) {
      const int n = m_halfedges.of(r);
      // A related half-edge can be live and still lie on no face's loop; it then has no number and
      // the conversion fails.
      if (n == kNone) return false;
      related.push_back(compact_halfedge(n));
    }
  }
  return true;
}

// Gives 0, or a code telling what is wrong with the outgoing half-edge of the first vertex that
// has no usable one.
int CompactRenumbering::fill_vertices() {
  for (const DequeVertex& v : m_mesh.m_vertices) {
    const int number = m_vertices.of(v.id);
    if (number == kNone) continue;
    kest_Vertex& t = m_target.m_vertices[static_cast<std::size_t>(number)];
    t.id = number;
    t.position = v.position;
    std::vector<kest_Vertex*> partners;
    for (const int p : v.partners) {
      const int n = m_vertices.of(p);
      // Partners without a number are dropped quietly, whereas a relation without one makes
      // fill_halfedges fail.
      if (n != kNone) partners.push_back(&m_target.m_vertices[static_cast<std::size_t>(n)]);
    }
    t.flag = partners.empty() ? 0 : 1;
    // Numbers ascend with the ids: each list goes to the end of the map.
    if (!partners.empty()) {
      m_target.m_related_vertices.emplace_hint(m_target.m_related_vertices.end(), number,
                                               std::move(partners));
    }

    const int out = halfedge_number(v.halfedge);
    if (out == kNone) {
      // Separates an outgoing half-edge that was deleted from one that is null, foreign or on no
      // loop.
      const bool deleted = v.halfedge != nullptr && m_mesh.is_halfedge_deleted(v.halfedge);
      return deleted ? DequeMesh::kOutgoingDeleted : DequeMesh::kOutgoingUnnumbered;
    }
    if (!in_range(out, m_target.m_halfedges.size())) return DequeMesh::kOutgoingOutOfRange;
    t.halfedge = compact_halfedge(out);
  }
  return 0;
}

// Surfaces are not renumbered: unused ones are copied too, so each keeps its position and the
// surface number of a face holds in the target unchanged.
void CompactRenumbering::fill_surfaces() {
  m_target.m_surfaces.reserve(m_mesh.m_surfaces.size());
  for (const BrepSurfaceData& s : m_mesh.m_surfaces) {
    BrepSurfaceData& t = m_target.m_surfaces.emplace_back();
    t.assign(s);  // all but the index and the faces
    t.index = static_cast<int>(m_target.m_surfaces.size()) - 1;
  }
}

bool CompactRenumbering::fill_faces() {
  // The components stay in the target while their face sets are rebuilt by fill_face; ids left
  // from before would mix with the new numbers.
  for (KestComponent& component : m_target.m_components) component.related_ids.clear();
  // The triangles of all faces first, side by side; everything else face by face in order.
  const std::size_t count = m_mesh.m_faces.size();
  // One entry per old face id, so that the threads write to separate elements and need no lock.
  std::vector<DequeMesh::FaceTriangles> measured(count);
  const auto faces = static_cast<std::ptrdiff_t>(count);
  // An exception may not leave an OpenMP region, so the first one is kept here and thrown again
  // after the threads have joined.
  std::exception_ptr failure;
#pragma omp parallel if (faces >= kParallelFaces)
  {
    // Declared inside the parallel region, so each thread has its own and reuses it from face to
    // face.
    MonotoneTriangulator triangulator;
#pragma omp for schedule(dynamic, 32)
    // Blocks of 32 are handed out on demand, because the work varies with the size of a face and
    // fixed shares could leave threads idle.
    for (std::ptrdiff_t i = 0; i < faces; ++i) {
      if (m_faces.of(static_cast<int>(i)) == kNone) continue;
      try {
        m_mesh.measure_face_triangles(static_cast<int>(i), triangulator,
                                      measured[static_cast<std::size_t>(i)]);
      } catch (...) {
#pragma omp critical(compact_conversion_failure)
        // The critical section guards the shared pointer; later exceptions are dropped.
        if (!failure) failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  // Serial, since fill_face inserts into maps and sets that faces share.
  for (const DequeFace& f : m_mesh.m_faces) {
    const int number = m_faces.of(f.id);
    if (number != kNone && !fill_face(f, number, measured[static_cast<std::size_t>(f.id)])) {
      return false;
    }
  }
  return true;
}

// Writes one face and enters it in the sets of its surface and component. False when either does
// not exist in the target or a triangle corner has no number.
bool CompactRenumbering::fill_face(const DequeFace& f, int number,
                                   DequeMesh::FaceTriangles& measured) {
  if (!in_range(f.surface, m_target.m_surfaces.size()) ||
      !in_range(f.component, m_target.m_components.size())) {
    return false;
  }
  kest_Face& t = m_target.m_faces[static_cast<std::size_t>(number)];
  t.id = number;
  t.normal = f.normal;
  t.part = f.part;
  t.component = f.component;
  t.type = static_cast<SurfaceType>(f.surface_type);
  t.surface = f.surface;

  std::vector<std::array<int, 3>> triangles;
  // A result other than 0 is no failure of the conversion: the face is kept without triangles.
  if (m_mesh.finish_face_triangles(f.id, measured, triangles) == 0) {
    for (std::array<int, 3>& triangle : triangles) {
      for (int& corner : triangle) {
        // Corners arrive as vertex ids of the source mesh and are replaced in place: if vertex 12
        // received number 9, a corner of 12 becomes 9.
        corner = m_vertices.of(corner);
        if (corner == kNone) return false;
      }
    }
    t.triangles = std::move(triangles);
  }

  const DequeFace* partner = f.partner >= 0 ? m_mesh.face_at(f.partner) : nullptr;
  // A partner that was deleted has no number, so the face ends up with kNone.
  t.partner = partner != nullptr ? m_faces.of(partner->id) : kNone;
  t.flag = f.inner_loops.empty() ? 0 : 1;
  if (!f.inner_loops.empty()) {
    std::vector<kest_Halfedge*>& starts =
        m_target.m_related_halfedges_2
            .emplace_hint(m_target.m_related_halfedges_2.end(), number,
                          std::vector<kest_Halfedge*>())
            ->second;
    for (const DequeHalfedge* start : f.inner_loops) {
      // Needs no check for kNone: number_loop has numbered the start of every inner loop of a live
      // face.
      starts.push_back(compact_halfedge(halfedge_number(start)));
    }
  }
  t.halfedge = compact_halfedge(halfedge_number(f.first));
  t.attribute = f.attribute;
  // A negative attribute means the face has none of its own: with -1 and a part whose tag is 7 the
  // result is 7. Without a valid part it stays negative.
  if (f.attribute < 0 && in_range(f.part, m_target.m_parts.size())) {
    t.attribute = m_target.m_parts[static_cast<std::size_t>(f.part)].tag;
  }
  // Numbers ascend: each goes to the end of its sets.
  std::set<int>& surface_faces = m_target.m_surfaces[static_cast<std::size_t>(f.surface)].faces;
  surface_faces.insert(surface_faces.end(), number);
  KestUtil::SmallIdSet& component_faces =
      m_target.m_components[static_cast<std::size_t>(f.component)].related_ids;
  component_faces.insert(component_faces.end(), number);
  return true;
}

// Carries the entries over under the new half-edge numbers. Those on deleted half-edges are left
// out; a live half-edge without a number makes the conversion fail.
bool CompactRenumbering::copy_special_edges() {
  for (const SpecialElectricEdge& e : m_mesh.m_special_electric_edges) {
    if (m_mesh.is_halfedge_id_deleted(e.halfedge_id)) continue;
    const int number = m_halfedges.of(e.halfedge_id);
    if (number == kNone) return false;
    m_target.m_special_electric_edges.emplace(number, e.component_index, e.surface_tag);
  }
  return true;
}

// Sets the face pointers and replaces the outgoing half-edge of each vertex: as numbers ascend,
// the last one written, with the highest number, remains.
bool CompactRenumbering::finish_halfedges() {
  for (std::size_t i = 0; i < m_target.m_halfedges.size(); ++i) {
    kest_Halfedge& t = m_target.m_halfedges[i];
    if (t.origin == nullptr) return false;
    t.origin->halfedge = &t;
    // The index is valid because number_loop pointed each numbered half-edge at the live face
    // being walked.
    t.face = &m_target.m_faces[static_cast<std::size_t>(m_halfedge_face[i])];
  }
  return true;
}

}  // namespace

// Gives 0 on success and a nonzero code otherwise. The source mesh is altered on the way, for
// example in its relations and face starts.
int DequeMesh::convert_into_compact_mesh(KestMesh& target) {
  const int result = CompactRenumbering(*this, target).run();
  // A half-filled compact mesh holds null links: nothing of it is kept.
  if (result != 0) target.clear_compact_mesh();
  return result;
}

// ---------------------------------------------------------------------------------------
// Split by part

namespace {

// Where an element went: its part and its id in that part's mesh.
struct PartSlot {
  // A slot left at the defaults marks an element that was not copied, such as a deleted one.
  int part = kNone;
  int id = kNone;
};

// Works in two rounds. The copy steps append elements without links to the part meshes and note
// their slots; the link steps then translate each link through the slots, which is possible only
// once all elements have one.
class PartSplit {
 public:
  PartSplit(DequeMesh& mesh, KestMesh& target) : m_mesh(mesh), m_target(target) {}

  bool run();

 private:
  bool valid_part(int part) const { return in_range(part, m_target.m_parts.size()); }
  // The part has to pass valid_part first; the index is not checked here.
  DequeMesh& part_mesh(int part) { return m_target.m_parts[static_cast<std::size_t>(part)].mesh; }
  // Part of the face of `h`; kNone without one.
  int part_of_face(const DequeHalfedge* h) const {
    return h != nullptr && h->face != nullptr ? h->face->part : kNone;
  }
  bool copy_vertices();
  bool copy_halfedges();
  bool copy_faces();
  bool copy_surfaces();
  bool link_vertices();
  bool link_halfedges();
  bool link_faces();
  // The counterpart in part `part` of a linked element: null stays null; false when the
  // element received no slot or lies in another part.
  template <class T>
  bool link(const T* element, const KestUtil::BlockDeque<T>& source,
            const std::vector<PartSlot>& slots, int part, T*& out,
            KestUtil::BlockDeque<T>& (*elements)(DequeMesh&));

  DequeMesh& m_mesh;
  KestMesh& m_target;
  // The slot tables are indexed by the id in the undivided mesh.
  std::vector<PartSlot> m_vertices;
  std::vector<PartSlot> m_halfedges;
  std::vector<PartSlot> m_faces;
  std::vector<PartSlot> m_surfaces;
};

// These three are passed to link() as function pointers, so that one template can reach the deque
// of the right element type in whichever part mesh it needs.
KestUtil::BlockDeque<DequeVertex>& vertices_of(DequeMesh& m) { return m.m_vertices; }
KestUtil::BlockDeque<DequeHalfedge>& halfedges_of(DequeMesh& m) { return m.m_halfedges; }
KestUtil::BlockDeque<DequeFace>& faces_of(DequeMesh& m) { return m.m_faces; }

template <class T>
bool PartSplit::link(const T* element, const KestUtil::BlockDeque<T>& source,
                     const std::vector<PartSlot>& slots, int part, T*& out,
                     KestUtil::BlockDeque<T>& (*elements)(DequeMesh&)) {
  out = nullptr;
  if (element == nullptr) return true;
  const int id = position_of(element, source);
  if (id == kNone) return false;
  const PartSlot& slot = slots[static_cast<std::size_t>(id)];
  // Parts must not be connected: if a half-edge has slot {1, 12} and its twin slot {2, 5}, the
  // link is refused and the split fails.
  if (slot.part != part || slot.id == kNone) return false;
  out = &elements(part_mesh(part))[static_cast<std::size_t>(slot.id)];
  return true;
}

bool PartSplit::run() {
  m_vertices.assign(m_mesh.m_vertices.size(), PartSlot{});
  m_halfedges.assign(m_mesh.m_halfedges.size(), PartSlot{});
  m_faces.assign(m_mesh.m_faces.size(), PartSlot{});
  m_surfaces.assign(m_mesh.m_surfaces.size(), PartSlot{});
  // The chain stops at the first step that fails, and elements already added to the part meshes
  // stay there.
  return copy_vertices() && copy_halfedges() && copy_faces() && copy_surfaces() &&
         link_vertices() && link_halfedges() && link_faces();
}

// A vertex belongs to the part of the face beside its outgoing half-edge. A live vertex without
// such a half-edge or face makes the split fail.
bool PartSplit::copy_vertices() {
  for (const DequeVertex& v : m_mesh.m_vertices) {
    if (m_mesh.is_vertex_id_deleted(v.id)) continue;
    const int part = part_of_face(v.halfedge);
    if (!valid_part(part)) return false;
    m_vertices[static_cast<std::size_t>(v.id)] = {part, part_mesh(part).add_vertex_copy(v)->id};
  }
  return true;
}

// Copies the generator flag alone; link_halfedges sets the pointers, and relations are not carried
// over.
bool PartSplit::copy_halfedges() {
  for (const DequeHalfedge& h : m_mesh.m_halfedges) {
    if (m_mesh.is_halfedge_id_deleted(h.id)) continue;
    const int part = part_of_face(&h);
    if (!valid_part(part)) return false;
    DequeHalfedge* copy = part_mesh(part).add_halfedge();
    copy->generator = h.generator;
    m_halfedges[static_cast<std::size_t>(h.id)] = {part, copy->id};
  }
  return true;
}

bool PartSplit::copy_faces() {
  for (const DequeFace& f : m_mesh.m_faces) {
    if (m_mesh.is_face_id_deleted(f.id)) continue;
    if (!valid_part(f.part)) return false;
    KestUtil::BlockDeque<DequeFace>& faces = part_mesh(f.part).m_faces;
    DequeFace& copy = faces.emplace_back(f);
    // Ids follow the deque of the part mesh, not the source: the first face added to an empty part
    // gets 0 whatever its old id was.
    copy.id = static_cast<int>(faces.size()) - 1;
    copy.part = f.part;
    // These pointers still lead into the undivided mesh and would outlive their meaning. Surface
    // and partner also hold old numbers until link_faces translates them.
    copy.first = nullptr;
    copy.inner_loops.clear();
    m_faces[static_cast<std::size_t>(f.id)] = {f.part, copy.id};
  }
  return true;
}

// Has to follow copy_faces, whose slots translate the face set of each surface. Unused surfaces
// are copied too, so their part must be valid as well.
bool PartSplit::copy_surfaces() {
  for (std::size_t i = 0; i < m_mesh.m_surfaces.size(); ++i) {
    BrepSurfaceData& s = m_mesh.m_surfaces[i];
    if (!valid_part(s.part)) return false;
    std::deque<BrepSurfaceData>& surfaces = part_mesh(s.part).m_surfaces;
    BrepSurfaceData& copy = surfaces.emplace_back();
    copy.assign(s);  // all but the index and the faces
    const int index = static_cast<int>(surfaces.size()) - 1;
    copy.index = index;
    for (const int id : s.faces) {
      if (!in_range(id, m_faces.size())) continue;
      const PartSlot& slot = m_faces[static_cast<std::size_t>(id)];
      // Faces that were deleted or went to another part are left out of the copy's set.
      if (slot.part == s.part && slot.id != kNone) copy.faces.insert(slot.id);
    }
    // Written to the undivided mesh, so that each of its surfaces names its position in its part.
    s.local_index = index;
    m_surfaces[i] = {s.part, index};
  }
  return true;
}

bool PartSplit::link_vertices() {
  for (const DequeVertex& v : m_mesh.m_vertices) {
    const PartSlot slot = m_vertices[static_cast<std::size_t>(v.id)];
    // No slot means that the copy step passed the vertex over as deleted.
    if (slot.id == kNone) continue;
    DequeVertex& copy = part_mesh(slot.part).m_vertices[static_cast<std::size_t>(slot.id)];
    if (!link(v.halfedge, m_mesh.m_halfedges, m_halfedges, slot.part, copy.halfedge,
              halfedges_of)) {
      return false;
    }
  }
  return true;
}

bool PartSplit::link_halfedges() {
  for (const DequeHalfedge& h : m_mesh.m_halfedges) {
    const PartSlot slot = m_halfedges[static_cast<std::size_t>(h.id)];
    if (slot.id == kNone) continue;
    DequeHalfedge& copy = part_mesh(slot.part).m_halfedges[static_cast<std::size_t>(slot.id)];
    const KestUtil::BlockDeque<DequeHalfedge>& all = m_mesh.m_halfedges;
    // All five links are translated within one part. A null link stays null, while one leading to
    // a deleted element or another part ends the split.
    if (!link(h.next, all, m_halfedges, slot.part, copy.next, halfedges_of) ||
        !link(h.prev, all, m_halfedges, slot.part, copy.prev, halfedges_of) ||
        !link(h.twin, all, m_halfedges, slot.part, copy.twin, halfedges_of) ||
        !link(h.origin, m_mesh.m_vertices, m_vertices, slot.part, copy.origin, vertices_of) ||
        !link(h.face, m_mesh.m_faces, m_faces, slot.part, copy.face, faces_of)) {
      return false;
    }
  }
  return true;
}

// Translates the start, the holes, the surface and the partner of each copied face from old ids to
// those of its part.
bool PartSplit::link_faces() {
  for (const DequeFace& f : m_mesh.m_faces) {
    const PartSlot slot = m_faces[static_cast<std::size_t>(f.id)];
    if (slot.id == kNone) continue;
    DequeFace& copy = part_mesh(slot.part).m_faces[static_cast<std::size_t>(slot.id)];
    if (!link(f.first, m_mesh.m_halfedges, m_halfedges, slot.part, copy.first, halfedges_of)) {
      return false;
    }
    for (const DequeHalfedge* start : f.inner_loops) {
      DequeHalfedge* out = nullptr;
      if (!link(start, m_mesh.m_halfedges, m_halfedges, slot.part, out, halfedges_of)) {
        return false;
      }
      copy.inner_loops.push_back(out);
    }
    // A negative surface number means no surface and stays as copied; any other has to lead to a
    // surface of the same part.
    if (f.surface >= 0) {
      if (!in_range(f.surface, m_surfaces.size())) return false;
      const PartSlot surface = m_surfaces[static_cast<std::size_t>(f.surface)];
      if (surface.part != slot.part) return false;
      copy.surface = surface.id;
    }
    copy.partner = kNone;
    if (in_range(f.partner, m_faces.size())) {
      const PartSlot partner = m_faces[static_cast<std::size_t>(f.partner)];
      // A partner in another part is no error, unlike a link across parts: a face of part 1 whose
      // partner has slot {2, 0} gets kNone.
      if (partner.part == slot.part) copy.partner = partner.id;
    }
  }
  return true;
}

}  // namespace

bool DequeMesh::split_into_parts(KestMesh& target) { return PartSplit(*this, target).run(); }

// ---------------------------------------------------------------------------------------
// Pointer-free snapshot

void DequeMesh::to_pointerless(PointerlessState3Mesh& target) const {
  // The target is overwritten, not added to. Deleted elements are written as well, so positions
  // match the mesh and stored numbers need no translation; the deleted-id sets themselves are not
  // passed on.
  target.clear();
  target.vertices.reserve(m_vertices.size());
  target.halfedges.reserve(m_halfedges.size());
  target.faces.reserve(m_faces.size());
  for (const DequeVertex& v : m_vertices) target.vertices.emplace_back(v);
  for (const DequeHalfedge& h : m_halfedges) target.halfedges.emplace_back(h);
  for (const DequeFace& f : m_faces) target.faces.emplace_back(f);
  for (const BrepSurfaceData& s : m_surfaces) target.surfaces.push_back(s);
  target.special_electric_edges = m_special_electric_edges;
}

}  // namespace KestGeometry

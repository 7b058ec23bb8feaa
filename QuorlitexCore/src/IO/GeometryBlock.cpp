#include "QuorlitexCore/src/IO/GeometryBlock.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <vector>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <optional>
#include <set>
#include <string>

#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"
#include "foundation/serialization/LargePages.h"
#include "foundation/threads/HelperThreads.h"

namespace QuorlitexCore::IO {

void throw_bad_subscript(const char* text) { throw std::out_of_range(text); }

namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::KestMesh;
using records_detail::id_of;
using records_detail::append_records;
using records_detail::RecordBytes;
using records_detail::RecordView;
using records_detail::write_records;
using records_detail::read_element_count;
using records_detail::transfer;
using records_detail::write_element_count;

using InArchive = ArchiveWithDeletedParts<KestUtil::ArrayInputStream>;
using MeshInArchive = ArchiveWithComputationalMesh<KestUtil::ArrayInputStream, KestMesh>;
using MeshOutArchive = ArchiveWithComputationalMesh<VectorOutputStream, const KestMesh>;

// Stored sizes of the compact elements.
constexpr std::size_t kFaceSize = 66;
constexpr std::size_t kHalfedgeSize = 29;
constexpr std::size_t kVertexSize = 33;

// Counts from which the surfaces and the components are filled side by side.
constexpr std::size_t kSurfacesSideBySide = 2048;
constexpr std::size_t kComponentsSideBySide = 2048;

// ---- related-primitives maps -------------------------------------------------------------

template <class T>
void write_related_map(const KestGeometry::RelatedPrimitivesMap<T>& map, MeshOutArchive& archive) {
  write_element_count<KestMesh>(map.size(), archive);
  for (const auto& [key, list] : map) {
    transfer(key, archive);
    write_element_count<KestMesh>(list.size(), archive);
    for (const T* element : list) transfer(id_of(element), archive);
  }
}

template <class T>
void read_related_map(KestGeometry::RelatedPrimitivesMap<T>& map, std::vector<T>& elements,
                      MeshInArchive& archive) {
  const std::size_t entries = read_element_count<KestMesh>(archive, 8);
  for (std::size_t i = 0; i < entries; ++i) {
    std::int32_t key = 0;
    transfer(key, archive);
    const std::size_t n = read_element_count<KestMesh>(archive, 4);
    std::vector<T*> list;
    list.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      std::int32_t id = -1;
      transfer(id, archive);
      if (id != -1) list.push_back(&checked_element(elements, id, kVectorSubscriptText));
    }
    if (KestUtil::detail::transfer_state.stopped) return;
    map[key] = std::move(list);
  }
}

// ---- compact elements ----------------------------------------------------------------------

void write_compact_elements(const KestMesh& mesh, BlockOutputArchive& archive) {
  const std::size_t step_limit = mesh.m_halfedges.size();
  write_records<KestMesh>(archive, mesh.m_faces.size(), kFaceSize,
                          [&](std::size_t i, RecordBytes r) {
    const kest_Face& f = mesh.m_faces[i];
    const std::uint8_t convex = compact_face_convex(f, step_limit) ? 1 : 0;
    return r.put(f.id).put(f.normal).put(f.surface).put(f.attribute).put(f.component)
        .put(f.part).put(f.type).put(f.partner).put(convex).put(f.partner_key)
        .put(std::int32_t{-1}).put(f.flag).put(id_of(f.halfedge)).end();
  });
  write_records<KestMesh>(archive, mesh.m_halfedges.size(), kHalfedgeSize,
                          [&](std::size_t i, RecordBytes r) {
    const kest_Halfedge& h = mesh.m_halfedges[i];
    return r.put(h.id).put(h.flag).put(h.edge_fan).put(id_of(h.origin)).put(id_of(h.twin))
        .put(id_of(h.next)).put(id_of(h.prev)).put(id_of(h.face)).end();
  });
  write_records<KestMesh>(archive, mesh.m_vertices.size(), kVertexSize,
                          [&](std::size_t i, RecordBytes r) {
    const kest_Vertex& v = mesh.m_vertices[i];
    return r.put(v.id).put(v.position).put(v.flag).put(id_of(v.halfedge)).end();
  });
}

// Room for an element array about to be filled from records; a large new one gets large
// pages before it is first touched.
template <class T>
void room_for_records(std::vector<T>& elements, std::size_t n) {
  elements.clear();
  if (elements.capacity() < n) {
    std::vector<T>().swap(elements);
    elements.reserve(n);
    KestUtil::advise_large_pages(elements.data(), n * sizeof(T));
  }
}

// Counts of the links tested while the compact half-edges are read. A link to an element
// read later is counted when it is made, and again when that element turns out to link
// back; each later element can answer for one earlier element only, so equal counts mean
// that every such link was answered.
struct LinkTally {
  bool sound = true;
  std::size_t next_ahead = 0, next_answered = 0;  // next read later; its prev found pointing back
  std::size_t twin_ahead = 0, twin_answered = 0;  // twin read later; its twin found pointing back
};

// Links of half-edge `h`, number `i`, just read with its references (as ids). What
// check_compact_mesh_links walks follows from these per-element links and those checked once
// all three arrays are made (compact_links_hold): every half-edge has origin, next, previous
// and face; next's previous is the half-edge and next lies on the same face (so next is
// one-to-one and every loop closes on one face); twins are each other's. Only half-edges are
// read here, so that the faces and vertices may be made meanwhile.
[[gnu::always_inline]] inline void tally_halfedge_links(LinkTally& t, const kest_Halfedge& h,
                                                        std::int64_t i, const kest_Halfedge* all,
                                                        std::int32_t origin, std::int32_t twin,
                                                        std::int32_t next, std::int32_t prev,
                                                        std::int32_t face) {
  if (origin == -1 || next == -1 || prev == -1 || face == -1) {
    t.sound = false;
    return;
  }
  if (next <= i) {
    const kest_Halfedge& n = all[next];
    t.sound &= n.prev == &h && n.face == h.face;
  } else {
    ++t.next_ahead;
  }
  if (prev < i && all[prev].next == &h) {
    t.sound &= all[prev].face == h.face;
    ++t.next_answered;
  }
  if (twin != -1) {
    if (twin < i) {
      t.sound &= all[twin].twin == &h;
      ++t.twin_answered;
    } else if (twin > i) {
      ++t.twin_ahead;
    }
  }
}

// What the faces' records give besides the faces: their indices bounded, their partners in
// range.
struct FacesSeen {
  bool partners_fit = true;
  int surface_max = -1, component_max = -1, part_max = -1, index_min = -1;
};

// All `count` elements of an empty array with room for them made at once, as they are when
// made one by one, before their records fill them: a plain pass of stores takes the memory
// in far faster than the records' reading, whose loads follow its stores, does. A failure
// while they are filled leaves the arrays empty all the same (ElementsKeptIfComplete).
template <class T>
void made_in_one_pass(std::vector<T>& elements, std::size_t count) {
  elements.resize(count);
}

using FaceSlots = SlotFinder<std::vector<kest_Face>>;
using HalfedgeSlots = SlotFinder<std::vector<kest_Halfedge>>;
using VertexSlots = SlotFinder<std::vector<kest_Vertex>>;

void read_compact_faces(std::vector<kest_Face>& faces, std::size_t count, const char* bytes,
                        HalfedgeSlots halfedge_at, FacesSeen& seen) {
  const auto face_limit = static_cast<std::int64_t>(count);
  made_in_one_pass(faces, count);
  for (std::size_t i = 0; i < count; ++i) {
    kest_Face& f = faces[i];
    RecordView r(bytes + i * kFaceSize);
    r.get(f.id).get(f.normal).get(f.surface).get(f.attribute).get(f.component).get(f.part)
        .get(f.type).get(f.partner);
    r.get<std::uint8_t>();  // convexity, computed again where needed
    r.get(f.partner_key);
    r.get<std::int32_t>();
    r.get(f.flag);
    if (const std::int32_t first = r.get<std::int32_t>(); first != -1) f.halfedge = halfedge_at(first);
    seen.partners_fit &= f.partner == -1 || (f.partner >= 0 && f.partner < face_limit);
    seen.surface_max = std::max(seen.surface_max, f.surface);
    seen.component_max = std::max(seen.component_max, f.component);
    seen.part_max = std::max(seen.part_max, f.part);
    seen.index_min = std::min({seen.index_min, f.surface, f.component, f.part});
  }
}

void read_compact_halfedges(std::vector<kest_Halfedge>& halfedges, std::size_t count,
                            const char* bytes, VertexSlots vertex_at, HalfedgeSlots halfedge_at,
                            FaceSlots face_at, LinkTally& links) {
  made_in_one_pass(halfedges, count);
  const kest_Halfedge* const all = halfedges.data();
  for (std::size_t i = 0; i < count; ++i) {
    kest_Halfedge& h = halfedges[i];
    RecordView r(bytes + i * kHalfedgeSize);
    r.get(h.id).get(h.flag).get(h.edge_fan);
    const auto origin = r.get<std::int32_t>(), twin = r.get<std::int32_t>(),
               next = r.get<std::int32_t>(), prev = r.get<std::int32_t>(),
               face = r.get<std::int32_t>();
    if (origin != -1) h.origin = vertex_at(origin);
    if (twin != -1) h.twin = halfedge_at(twin);
    if (next != -1) h.next = halfedge_at(next);
    if (prev != -1) h.prev = halfedge_at(prev);
    if (face != -1) h.face = face_at(face);
    tally_halfedge_links(links, h, static_cast<std::int64_t>(i), all, origin, twin, next, prev, face);
  }
}

void read_compact_vertices(std::vector<kest_Vertex>& vertices, std::size_t count,
                           const char* bytes, HalfedgeSlots halfedge_at) {
  made_in_one_pass(vertices, count);
  for (std::size_t i = 0; i < count; ++i) {
    kest_Vertex& v = vertices[i];
    RecordView r(bytes + i * kVertexSize);
    r.get(v.id).get(v.position).get(v.flag);
    if (const std::int32_t he = r.get<std::int32_t>(); he != -1) v.halfedge = halfedge_at(he);
  }
}

// The links that need all three arrays made: every face's first half-edge lies on it, every
// vertex's half-edge starts at it.
bool compact_links_hold(const KestMesh& mesh) {
  for (const kest_Face& f : mesh.m_faces)
    if (f.halfedge == nullptr || f.halfedge->face != &f) return false;
  for (const kest_Vertex& v : mesh.m_vertices)
    if (v.halfedge != nullptr && v.halfedge->origin != &v) return false;
  return true;
}

// Half-edges from this many on are read on the reading thread while a helper may make the
// faces and vertices.
constexpr std::size_t kHalfedgesBeside = 8192;

// Each element is made once, in its place, from its record; references may name elements
// made later, whose places exist once the room is taken. A read that does not make every
// element leaves the three arrays empty, so that none refers to a missing element. The
// links are tallied on the way (LinkTally), checked once all are made, and the faces'
// indices bounded, into `seen`. A long mesh offers its faces and vertices to the helpers
// while this thread makes the half-edges (the records lie at known places, nothing is asked
// of the poll): a helper ending a job meanwhile makes them; where none has begun when the
// half-edges are done, this thread makes them too. A failure is that of the first failing
// array in the stored order, as in turn.
void read_compact_elements(KestMesh& mesh, InArchive& archive, std::size_t face_count,
                           std::size_t halfedge_count, std::size_t vertex_count,
                           CompactLinksSeen& seen) {
  auto& faces = mesh.m_faces;
  auto& halfedges = mesh.m_halfedges;
  auto& vertices = mesh.m_vertices;
  records_detail::ElementsKeptIfComplete<KestMesh> guard{mesh};
  if (KestUtil::detail::transfer_stopped(archive)) return;
  room_for_records(faces, face_count);
  room_for_records(halfedges, halfedge_count);
  room_for_records(vertices, vertex_count);
  // The counts were bounded by the bytes left together.
  const std::size_t bytes = face_count * kFaceSize + halfedge_count * kHalfedgeSize +
                            vertex_count * kVertexSize;
  const char* const face_bytes = bytes == 0 ? nullptr : archive.stream->view(bytes);
  if (bytes != 0 && face_bytes == nullptr) throw KestUtil::detail::read_failure<KestMesh>();
  const char* const halfedge_bytes = face_bytes + face_count * kFaceSize;
  const char* const vertex_bytes = halfedge_bytes + halfedge_count * kHalfedgeSize;
  const VertexSlots vertex_at(vertices, vertex_count, kVectorSubscriptText);
  const HalfedgeSlots halfedge_at(halfedges, halfedge_count, kVectorSubscriptText);
  const FaceSlots face_at(faces, face_count, kVectorSubscriptText);

  FacesSeen faces_seen;
  LinkTally links;
  std::exception_ptr face_failure, halfedge_failure, vertex_failure;
  const auto faces_and_vertices = [&] {
    try {
      read_compact_faces(faces, face_count, face_bytes, halfedge_at, faces_seen);
    } catch (...) {
      face_failure = std::current_exception();
      return;  // as in turn, no vertex is made after a failed face
    }
    try {
      read_compact_vertices(vertices, vertex_count, vertex_bytes, halfedge_at);
    } catch (...) {
      vertex_failure = std::current_exception();
    }
  };
  // Offered to the helpers, not handed to one: the reading thread wakes no one. The offer
  // holds the claim and a promise of its end, not the work's state, so that one taken after
  // this thread made them itself touches nothing else.
  struct Offer {
    std::atomic<bool> claimed{false};
    std::promise<void> ended;
  };
  std::shared_ptr<Offer> offer;
  std::future<void> beside;
  if (halfedge_count >= kHalfedgesBeside) {
    try {
      offer = std::make_shared<Offer>();
      beside = offer->ended.get_future();
      KestUtil::offer_to_helpers([offer, &faces_and_vertices] {
        if (offer->claimed.exchange(true)) return;
        faces_and_vertices();
        offer->ended.set_value();
      });
    } catch (...) {
      offer.reset();  // made here after the half-edges
    }
  }
  try {
    read_compact_halfedges(halfedges, halfedge_count, halfedge_bytes, vertex_at, halfedge_at,
                           face_at, links);
  } catch (...) {
    halfedge_failure = std::current_exception();
  }
  if (offer == nullptr || !offer->claimed.exchange(true))
    faces_and_vertices();  // not begun beside: nothing of it waits for a helper
  else
    beside.wait();
  if (face_failure) std::rethrow_exception(face_failure);
  if (halfedge_failure) std::rethrow_exception(halfedge_failure);
  if (vertex_failure) std::rethrow_exception(vertex_failure);
  guard.complete = faces.size() == face_count && halfedges.size() == halfedge_count &&
                   vertices.size() == vertex_count;
  seen.hold = guard.complete && links.sound && faces_seen.partners_fit &&
              links.next_ahead == links.next_answered &&
              links.twin_ahead == links.twin_answered && compact_links_hold(mesh);
  seen.faces_read = guard.complete;
  seen.face_surface_max = faces_seen.surface_max;
  seen.face_component_max = faces_seen.component_max;
  seen.face_part_max = faces_seen.part_max;
  seen.face_index_below_none = faces_seen.index_min < -1;
}

// The inner loops of a mesh whose other links held while it was read: each starts on its
// face, so that its walk stays on that face and closes.
bool inner_loops_hold(const KestMesh& mesh) {
  for (const auto& [key, starts] : mesh.m_related_halfedges_2) {
    if (key < 0 || static_cast<std::size_t>(key) >= mesh.m_faces.size()) return false;
    const kest_Face* face = &mesh.m_faces[static_cast<std::size_t>(key)];
    for (const kest_Halfedge* start : starts)
      if (start == nullptr || start->face != face) return false;
  }
  return true;
}


// ---- reference checks ------------------------------------------------------------------------

[[noreturn]] void reference_failure(const std::string& what, long long value) {
  throw SessionReferenceError("Session geometry refers to a missing " + what + ": " +
                              std::to_string(value));
}

[[noreturn]] void broken_loop(const char* what, long long id) {
  throw SessionReferenceError(std::string("Session geometry has a broken ") + what + ": " +
                              std::to_string(id));
}

[[gnu::always_inline]] inline void check_index(long long value, std::size_t size,
                                               const char* what) {
  if (value < 0 || static_cast<unsigned long long>(value) >= size) reference_failure(what, value);
}

// -1 stands for none.
[[gnu::always_inline]] inline void check_optional_index(long long value, std::size_t size,
                                                        const char* what) {
  if (value != -1) check_index(value, size, what);
}

void check_state_mesh(const KestGeometry::PointerlessState3Mesh& m) {
  const std::size_t v = m.vertices.size(), h = m.halfedges.size(), f = m.faces.size();
  for (const auto& vertex : m.vertices) check_optional_index(vertex.halfedge, h, "state half-edge");
  for (const auto& e : m.halfedges) {
    check_optional_index(e.origin, v, "state vertex");
    check_optional_index(e.twin, h, "state half-edge");
    check_optional_index(e.next, h, "state half-edge");
    check_optional_index(e.prev, h, "state half-edge");
    check_optional_index(e.face, f, "state face");
  }
  for (const auto& face : m.faces) {
    check_optional_index(face.first, h, "state half-edge");
    for (int loop : face.inner_loops) check_optional_index(loop, h, "state half-edge");
  }
}

// One loop of the compact mesh from `start`: every half-edge has its origin, its next and
// its previous half-edge, next and previous agree, every half-edge lies on `face` (when
// given), and the loop closes within as many steps as there are half-edges.
void check_compact_loop(const kest_Halfedge* start, const kest_Face* face, std::size_t limit,
                        const char* what, long long id) {
  if (start == nullptr) broken_loop(what, id);
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; step < limit; ++step) {
    if (h->origin == nullptr || h->next == nullptr || h->prev == nullptr ||
        h->next->prev != h || (face != nullptr && h->face != face))
      broken_loop(what, id);
    h = h->next;
    if (h == start) return;
  }
  broken_loop(what, id);
}

}  // namespace

void add_default_assembly(KestMesh& mesh) {
  KestGeometry::KestAssembly& root = mesh.m_assemblies.emplace_back();
  root.set_index(0);
  root.set_name(mesh.m_name);
  root.set_root(true);
  const std::size_t count = mesh.m_components.size();
  root.children_mutable().reserve(count);
  std::set<int>& components = root.component_indices_mutable();
  std::set<int>& parts = root.part_indices_mutable();
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    root.add_child(index, false);
    // Both usually rise: tried at the end first, placed by a search where they do not.
    components.insert(components.end(), index);
    parts.insert(parts.end(), mesh.m_components[i].part_index);
  }
}

void check_compact_mesh_links(const KestMesh& mesh) {
  const std::size_t limit = mesh.m_halfedges.size();
  for (const kest_Face& f : mesh.m_faces) {
    check_compact_loop(f.halfedge, &f, limit, "face loop", f.id);
    check_optional_index(f.partner, mesh.m_faces.size(), "partner face");
  }
  for (const auto& [key, starts] : mesh.m_related_halfedges_2) {
    check_index(key, mesh.m_faces.size(), "face");
    for (const kest_Halfedge* start : starts)
      check_compact_loop(start, &mesh.m_faces[static_cast<std::size_t>(key)], limit,
                         "inner face loop", key);
  }
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.origin == nullptr || h.next == nullptr || h.prev == nullptr || h.face == nullptr ||
        (h.twin != nullptr && h.twin->twin != &h))
      broken_loop("half-edge", h.id);
  }
  for (const kest_Vertex& v : mesh.m_vertices) {
    if (v.halfedge != nullptr && v.halfedge->origin != &v) broken_loop("vertex", v.id);
  }
}

bool compact_face_convex(const kest_Face& face, std::size_t step_limit) {
  if (face.flag != 0) return false;
  const kest_Halfedge* first = face.halfedge;
  if (first == nullptr) return false;
  const kest_Halfedge* e = first;
  for (std::size_t step = 0; step < step_limit; ++step) {
    const kest_Halfedge* n = e->next;
    if (n == nullptr || n->next == nullptr || e->origin == nullptr || n->origin == nullptr ||
        n->next->origin == nullptr)
      return false;
    const KestGeometry::Vec3 d0 = n->origin->position - e->origin->position;
    const KestGeometry::Vec3 d1 = n->next->origin->position - n->origin->position;
    const double turn = KestGeometry::Vec3::dot(KestGeometry::Vec3::cross(d0, d1), face.normal);
    if (!(turn >= 0.0)) return false;
    e = n;
    if (e == first) return true;
  }
  return false;  // the loop does not close
}

void write_mesh_record(const KestMesh& mesh, BlockOutputArchive& archive) {
  if (KestUtil::detail::transfer_stopped(archive)) return;
  KestUtil::detail::TransferScope<BlockOutputArchive> scope(archive);
  transfer(mesh.m_current_state, archive);
  transfer(mesh.m_name, archive);
  transfer(mesh.m_bounding_box, archive);
  write_element_count<KestMesh>(mesh.m_faces.size(), archive);
  write_element_count<KestMesh>(mesh.m_halfedges.size(), archive);
  write_element_count<KestMesh>(mesh.m_vertices.size(), archive);
  write_compact_elements(mesh, archive);
  MeshOutArchive with_mesh(archive, mesh);
  write_related_map(mesh.m_related_halfedges_2, with_mesh);
  write_related_map(mesh.m_related_halfedges, with_mesh);
  write_related_map(mesh.m_related_vertices, with_mesh);
  transfer(mesh.m_surfaces, archive);
  transfer(mesh.m_parts, archive);
  transfer(mesh.m_components, archive);
  transfer(mesh.m_assemblies, archive);
  transfer(mesh.m_cemented_components, archive);
  transfer(mesh.m_excluded_components, archive);
  transfer(mesh.m_invalid_parts, archive);
  transfer(mesh.m_sheet_parts, archive);
  transfer(mesh.m_global_surfaces, archive);
  transfer(mesh.m_state3_meshes, archive);
  transfer(mesh.m_frame_valid, archive);
  for (const KestGeometry::Vec3& v : mesh.m_frame) transfer(v, archive);
  transfer(mesh.m_special_electric_edges, archive);
  KestUtil::check_stream<KestMesh>(archive);
}

void read_mesh_record(KestMesh& mesh, InArchive& archive, CompactLinksSeen* seen) {
  CompactLinksSeen found;
  if (seen != nullptr) *seen = found;
  if (KestUtil::detail::transfer_stopped(archive)) return;
  KestUtil::detail::TransferScope<InArchive> scope(archive);
  int state = mesh.current_state();
  transfer(state, archive);
  mesh.set_current_state(state);
  transfer(mesh.m_name, archive);
  transfer(mesh.m_bounding_box, archive);
  // Each count is bounded by the bytes left; then all three together.
  const std::size_t faces = read_element_count<KestMesh>(archive, kFaceSize);
  const std::size_t halfedges = read_element_count<KestMesh>(archive, kHalfedgeSize);
  const std::size_t vertices = read_element_count<KestMesh>(archive, kVertexSize);
  if (faces * kFaceSize + halfedges * kHalfedgeSize + vertices * kVertexSize >
      records_detail::bytes_left(archive))
    throw KestUtil::detail::read_failure<KestMesh>();
  read_compact_elements(mesh, archive, faces, halfedges, vertices, found);
  MeshInArchive with_mesh(archive, mesh);
  read_related_map(mesh.m_related_halfedges_2, mesh.m_halfedges, with_mesh);
  found.hold = found.hold && !KestUtil::detail::transfer_state.stopped && inner_loops_hold(mesh);
  if (seen != nullptr) *seen = found;
  // Nothing read after changes the elements and loops, but a removal of deleted parts.
  if (found.hold && archive.version > kLastDeletedPartsFormat) MeshElementsReadHook::tell();
  read_related_map(mesh.m_related_halfedges, mesh.m_halfedges, with_mesh);
  read_related_map(mesh.m_related_vertices, mesh.m_vertices, with_mesh);
  // Many records (a large assembly's surfaces and components): measured in order here, filled
  // side by side.
  records_detail::read_record_vector(
      mesh.m_surfaces, archive, kSurfacesSideBySide,
      [](const auto& stream) { return records_detail::measure_surface(stream); },
      [](KestGeometry::BrepSurfaceData& s, const char* p) {
        return records_detail::fill_surface(s, p);
      });
  transfer(mesh.m_parts, archive);
  const bool with_name = archive.version >= kComponentNameFormat;
  records_detail::read_record_vector(
      mesh.m_components, archive, kComponentsSideBySide,
      [with_name](const auto& stream) {
        return records_detail::measure_component(stream, with_name);
      },
      [with_name](KestGeometry::KestComponent& c, const char* p) {
        return records_detail::fill_component(c, p, with_name);
      });
  transfer(mesh.m_assemblies, archive);
  if (KestUtil::detail::transfer_state.stopped) return;
  if (mesh.m_assemblies.empty()) add_default_assembly(mesh);
  if (!records_detail::read_pairs_in_place(mesh.m_cemented_components, archive))
    transfer(mesh.m_cemented_components, archive);
  transfer(mesh.m_excluded_components, archive);
  transfer(mesh.m_invalid_parts, archive);
  if (archive.version <= kLastDeletedPartsFormat) transfer(archive.deleted_parts, archive);
  transfer(mesh.m_sheet_parts, archive);
  if (!records_detail::read_pairs_in_place(mesh.m_global_surfaces, archive))
    transfer(mesh.m_global_surfaces, archive);
  transfer(mesh.m_state3_meshes, archive);
  transfer(mesh.m_frame_valid, archive);
  for (KestGeometry::Vec3& v : mesh.m_frame) transfer(v, archive);
  transfer(mesh.m_special_electric_edges, archive);
  KestUtil::check_stream<KestMesh>(archive);
}

namespace {

// True when the compact faces' indices, bounded as they were read, all fit.
bool face_indices_fit(const CompactLinksSeen& seen, std::size_t surfaces, std::size_t components,
                      std::size_t parts) {
  const auto fits = [](int max, std::size_t size) {
    return max < 0 || static_cast<std::size_t>(max) < size;
  };
  return seen.faces_read && !seen.face_index_below_none &&
         fits(seen.face_surface_max, surfaces) && fits(seen.face_component_max, components) &&
         fits(seen.face_part_max, parts);
}

}  // namespace

void check_geometry_references(const KestMesh& mesh, const KestECAD::EdaMeshData& board,
                               const CompactLinksSeen* seen) {
  const std::size_t parts = mesh.m_parts.size();
  const std::size_t components = mesh.m_components.size();
  const std::size_t assemblies = mesh.m_assemblies.size();
  const std::size_t surfaces = mesh.m_surfaces.size();
  for (const KestGeometry::KestComponent& c : mesh.m_components) {
    check_index(c.part_index, parts, "part");
    check_optional_index(c.parent_assembly, assemblies, "assembly");
    // A component's surfaces are numbered in the global surface table, which exists before
    // the combined mesh does.
    for (int s : c.surface_ids) check_optional_index(s, mesh.m_global_surfaces.size(), "surface");
  }
  for (const KestGeometry::KestAssembly& a : mesh.m_assemblies) {
    for (const auto& [index, is_assembly] : a.children())
      check_index(index, is_assembly ? assemblies : components,
                  is_assembly ? "assembly" : "component");
    for (int p : a.part_indices()) check_index(p, parts, "part");
    for (int c : a.component_indices()) check_index(c, components, "component");
  }
  // The assembly tree's users descend into every child assembly.
  if (const std::optional<int> inside = KestGeometry::assembly_inside_itself(mesh.m_assemblies))
    throw SessionReferenceError("Session geometry has an assembly inside itself: " + std::to_string(*inside));
  if (seen == nullptr || !face_indices_fit(*seen, surfaces, components, parts)) {
    for (const kest_Face& f : mesh.m_faces) {
      check_optional_index(f.surface, surfaces, "surface");
      check_optional_index(f.component, components, "component");
      check_optional_index(f.part, parts, "part");
    }
  }
  for (const auto& [key, state_mesh] : mesh.m_state3_meshes) check_state_mesh(state_mesh);
  for (const KestECAD::EdaLayer& layer : board.layers)
    check_index(layer.component, components, "component");
  for (const KestECAD::EdaNet& net : board.nets)
    for (const auto& [component, surface] : net.pairs) check_index(component, components, "component");
  for (const KestECAD::EdaDrill& drill : board.drills)
    for (const auto& [component, other] : drill.pairs) check_index(component, components, "component");
  for (const auto& [component, surface] : mesh.m_global_surfaces) {
    check_index(component, components, "component");
    if (surface < 0) reference_failure("part surface", surface);
  }
}

DeletedPartsRemover& session_deleted_parts_remover() {
  class SessionRemover final : public DeletedPartsRemover {
   public:
    void remove_deleted_parts(Session& session, const std::set<int>& deleted) override {
      session.remove_deleted_parts(deleted);
    }
  };
  static SessionRemover remover;
  return remover;
}

void read_geometry_block(Session& session, BlockInputArchive& archive) {
  read_geometry_block_with(session, archive, session_deleted_parts_remover());
}

void read_geometry_block_with(Session& session, BlockInputArchive& archive,
                         DeletedPartsRemover& remover) {
  InArchive with_deleted(archive);
  CompactLinksSeen links;
  if (!archive.cancel_requested()) {
    read_mesh_record(session.m_model, with_deleted, &links);
    if (archive.stream->remaining() == 0) throw KestUtil::detail::read_failure<KestMesh>();
  }
  if (!archive.cancel_requested()) {
    KestUtil::serialize(session.m_eda_mesh_data, with_deleted);
    KestUtil::check_stream<KestECAD::EdaMeshData>(with_deleted);
    check_geometry_references(session.m_model, session.m_eda_mesh_data, &links);
    // The walk finds which link is broken; a mesh whose links all held on reading passes it.
    if (!links.hold) check_compact_mesh_links(session.m_model);
  }
  remover.remove_deleted_parts(session, with_deleted.deleted_parts);
}

// Bytes the element records of the mesh and of its parts' meshes take, and their surfaces'
// face lists: most of the block. An eighth more covers the rest in the usual case, so that
// the buffer is never grown (and copied) near its end.
static std::size_t geometry_element_bytes(const KestMesh& mesh) {
  using namespace records_detail;
  const auto surface_bytes = [](const auto& surfaces) {
    std::size_t bytes = 0;
    for (const auto& s : surfaces) bytes += 128 + 4 * (s.faces.size() + s.source_ids.size());
    return bytes;
  };
  std::size_t bytes = mesh.m_faces.size() * kFaceSize + mesh.m_halfedges.size() * kHalfedgeSize +
                      mesh.m_vertices.size() * kVertexSize + surface_bytes(mesh.m_surfaces);
  for (const KestGeometry::KestPart& part : mesh.m_parts) {
    bytes += part.mesh.m_vertices.size() * kDequeVertexSize +
             part.mesh.m_halfedges.size() * kDequeHalfedgeSize +
             part.mesh.m_faces.size() * kDequeFaceSize + surface_bytes(part.mesh.m_surfaces);
  }
  return bytes + bytes / 8 + (std::size_t{1} << 20);
}

void write_geometry_block(const Session& session, BlockOutputArchive& archive) {
  // One allocation for the block instead of growing through copies.
  archive.stream->reserve_more(geometry_element_bytes(session.m_model));
  KestUtil::advise_large_pages(archive.stream->bytes.data(), archive.stream->bytes.capacity());
  VectorOutputStream::Window window(*archive.stream);
  if (!archive.cancel_requested()) {
    write_mesh_record(session.m_model, archive);
    KestUtil::check_stream<KestMesh>(archive);
  }
  if (!archive.cancel_requested()) {
    KestUtil::serialize(session.m_eda_mesh_data, archive);
    KestUtil::check_stream<KestECAD::EdaMeshData>(archive);
  }
}

}  // namespace QuorlitexCore::IO

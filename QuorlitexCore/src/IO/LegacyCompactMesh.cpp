/*
 * Reads a stored mesh of the legacy session format into a KestMesh, turning stored indices into
 * pointers between faces, half-edges and vertices. The counts come first and size the three lists,
 * which must not be resized afterwards because the records point into each other. Below format 6
 * faces and half-edges are stored with explicit links. From 6 on the half-edges are created from
 * vertex loops, and below 52 their twins are rebuilt from edge keys. Vertices follow, then the
 * related-vertex lists. Each step gives -1 on success or a failure code that ends the read.
 */
#include "QuorlitexCore/src/IO/LegacyCompactMesh.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <vector>

#include "QuorlitexCore/src/IO/LegacyTwins.h"

namespace QuorlitexCore::IO {
namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;

constexpr const char* kLegacyMeshReaderName = "LegacyCompactMesh.cpp";
// Compared as a double, inclusive: a count of exactly 1000000000 still passes.
constexpr double kLegacyCountLimit = 1000000000.0;

// Failure codes relative to the section's base, in file order.
enum LegacyMeshCode : int {
  // The values count up from 1, so a new entry in the middle renumbers all later failure codes and
  // the numbers handed to the checkpoint.
  kCountRead = 1,
  kCountRange,
  kCountsStop,
  kBoxRead,
  kOldFaceStop,
  kOldFaceRead,
  kOldFaceIndex,
  kOldHalfedgeStop,
  kOldHalfedgeRead,
  kOldHalfedgeIndex,
  kFaceStop,
  kFaceRead,
  kLoopRead,
  kOuterVertexIndex,
  kInnerVertexIndex,
  kLoopVertexIndex,
  kLoopHalfedgeIndex,
  kLoopJoin,
  kFacesEndStop,
  kTwinRebuild,
  kRelatedHalfedgesStop,
  kRelatedHalfedgesRead,
  kRelatedHalfedgesIndex,
  kVerticesStop,
  kVertexStop,
  kVertexRead,
  kVertexIndex,
  kRelatedVerticesStop,
  kRelatedVerticesRead,
  kRelatedVerticesIndex,
};

// The state of one read, used for a single run(). It owns just the edge records and the running
// index; input, mesh and checkpoint belong to the caller.
struct LegacyMeshReader {
  LegacyInput& in;
  KestGeometry::KestMesh& mesh;
  // The format decides the layout: below 6 explicit links, 6 to 34 loops ended by their first
  // vertex, 35 to 51 loops with a count, from 52 loops that also store half-edge and twin indices.
  int version;
  // Above 2, the related half-edge and vertex lists are stored as well.
  int state;
  const LegacyCheckpoint& checkpoint;
  int base;
  std::vector<LegacyEdgeRecord> edges;  // below format 52
  int running = 0;                      // next half-edge index of the loop encoding

  int fail(int code) const { return base + code; }
  // True ends the read with fail(code). The checkpoint gets a number two below that failure code:
  // with base 100, kFaceStop (11) asks with 109 and fails with 111.
  bool stop(int code) const { return checkpoint(kLegacyMeshReaderName, base + code - 2); }

  template <class List>
  static bool valid(const List& list, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
  }
  kest_Halfedge* he(int index) { return &mesh.m_halfedges[static_cast<std::size_t>(index)]; }
  kest_Vertex* vx(int index) { return &mesh.m_vertices[static_cast<std::size_t>(index)]; }

  // Reads n stored indices into `target` as pointers into `list`.
  template <class Target, class List>
  int read_index_list(std::int32_t n, Target& target, List& list, int read_code, int index_code) {
    // Checked against the bytes left before the loop, so a damaged count fails at once instead of
    // filling the target first.
    if (!in.fits(n, 4)) return fail(read_code);
    target.clear();
    for (std::int32_t i = 0; i < n; ++i) {
      int index;
      if (!in.i32(index)) return fail(read_code);
      if (!valid(list, index)) return fail(index_code);
      target.push_back(&list[static_cast<std::size_t>(index)]);
    }
    return -1;
  }

  // A stored count, then that many indices into `lists[key]` (made only when there are any);
  // the flag tells whether there were.
  template <class Flag, class Lists, class List>
  int read_flagged_index_list(Flag& flag, Lists& lists, int key, List& list, int read_code,
                              int index_code) {
    std::int32_t n;
    if (!in.i32(n)) return fail(read_code);
    // A zero or negative count is no failure: it clears the flag and leaves `lists` without an
    // entry for the key.
    flag = n >= 1 ? 1 : 0;
    return n >= 1 ? read_index_list(n, lists[key], list, read_code, index_code) : -1;
  }

  bool read_count(std::int32_t& count, std::uint64_t element_bytes) {
    if (!in.i32(count)) return false;
    return static_cast<double>(count) >= 0.0 && static_cast<double>(count) <= kLegacyCountLimit &&
           in.fits(count, element_bytes);
  }

  // Fewest bytes one stored face, half-edge or vertex takes in this format.
  std::uint64_t smallest_face_bytes() const {
    // Below format 6: id, first half-edge, six ints, a skipped int and two list counts make 44
    // bytes, the normal 24, together 68. Formats below 4 add a double (76), and a state above 2
    // adds the partner. The further data of formats below 4 is left out, which keeps this a lower
    // bound.
    if (version < 6) return (version < 4 ? 76 : 68) + (state > 2 ? 4 : 0);
    return 24 + 32 + (version >= 14 ? 4 : 0) + 4 + 2;  // normal, ints, outer loop, inner loop count
  }
  std::uint64_t smallest_halfedge_bytes() const {
    // Six ints, a byte and a skipped int make 29 bytes. A state above 2 adds the count of the
    // related list, and formats below 4 add four doubles that are skipped.
    if (version < 6) return 29 + (state > 2 ? 4 : 0) + (version < 4 ? 32 : 0);
    return version >= 52 ? 12 : 4;  // its entry in a loop
  }
  std::uint64_t smallest_vertex_bytes() const {
    if (version < 6) return 32;
    // Position and flag byte, and below format 52 the index of a half-edge as well. From 52 on
    // that index is not stored.
    return 24 + 1 + (version < 52 ? 4 : 0);
  }

  // Records the edge under its two vertex ids in ascending order, so both directions share one
  // key: 7 to 3 and 3 to 7 both give (3, 7). The end vertex is the origin of the next half-edge,
  // so this can be called only after linking. rebuild_legacy_twins works from these records.
  void set_edge_key(const kest_Halfedge& h) {
    if (version >= 52 || h.next == nullptr) return;
    const auto a = static_cast<std::uint32_t>(h.origin->id);
    const auto b = static_cast<std::uint32_t>(h.next->origin->id);
    edges[static_cast<std::size_t>(h.id)] = {h.id, std::min(a, b), std::max(a, b)};
  }

  // --- old encoding ---
  int read_old_faces_and_halfedges() {
    if (stop(kOldFaceStop)) return fail(kOldFaceStop);
    for (kest_Face& f : mesh.m_faces) {
      if (stop(kOldFaceStop)) return fail(kOldFaceStop);
      int first;
      int ints[6];
      int skipped;
      double d;
      if (!in.i32(f.id) || !in.i32(first) || !in.f64(f.normal.x) || !in.f64(f.normal.y) ||
          !in.f64(f.normal.z))
        return fail(kOldFaceRead);
      if (version < 4 && !in.f64(d)) return fail(kOldFaceRead);
      for (int& v : ints)
        if (!in.i32(v)) return fail(kOldFaceRead);
      if (!in.i32(skipped)) return fail(kOldFaceRead);
      // Only the range can be checked here, since the half-edges are read after the faces. Taking
      // the address is fine because the list already has its full size.
      if (!valid(mesh.m_halfedges, first)) return fail(kOldFaceIndex);
      f.halfedge = he(first);
      f.surface = ints[0];
      f.attribute = ints[1];
      f.component = ints[2];
      f.part = ints[3];
      f.type = static_cast<KestGeometry::SurfaceType>(ints[4]);
      f.partner_key = ints[5];
      if (state > 2) {
        if (!in.i32(f.partner)) return fail(kOldFaceRead);
        if (version < 4 && !in.skip(6 * 8)) return fail(kOldFaceRead);
      }
      // The key is the id stored with the face, not its position in the list.
      if (const int code = read_flagged_index_list(f.flag, mesh.m_related_halfedges_2, f.id,
                                                   mesh.m_halfedges, kOldFaceRead, kOldFaceIndex);
          code != -1)
        return code;
      std::int32_t t;
      if (!in.i32(t)) return fail(kOldFaceRead);
      f.triangles.clear();
      if (t > 0) {
        // Each triangle takes three ints, 12 bytes. The check stands before the resize so that a
        // damaged count cannot cause a large allocation.
        if (!in.fits(t, 12)) return fail(kOldFaceRead);
        f.triangles.resize(static_cast<std::size_t>(t));
        for (auto& tri : f.triangles)
          if (!in.i32(tri[0]) || !in.i32(tri[1]) || !in.i32(tri[2])) return fail(kOldFaceRead);
      }
      // Data that is stepped over: c records of 20 bytes, then dcount lists with their own count
      // of such records, then a double. It has to be consumed exactly, or the next face would be
      // read from the wrong position.
      if (version < 4 && state > 2) {
        std::int32_t c, dcount, e;
        if (!in.i32(c) || !in.fits(c, 20) || !in.skip(static_cast<std::uint64_t>(c) * 20))
          return fail(kOldFaceRead);
        if (!in.i32(dcount) || !in.fits(dcount, 4)) return fail(kOldFaceRead);
        for (std::int32_t i = 0; i < dcount; ++i)
          if (!in.i32(e) || !in.fits(e, 20) || !in.skip(static_cast<std::uint64_t>(e) * 20))
            return fail(kOldFaceRead);
        if (!in.f64(d)) return fail(kOldFaceRead);
      }
    }
    if (stop(kOldHalfedgeStop)) return fail(kOldHalfedgeStop);
    for (kest_Halfedge& h : mesh.m_halfedges) {
      if (stop(kOldHalfedgeStop)) return fail(kOldHalfedgeStop);
      int origin, twin, next, prev, face, skipped;
      std::uint8_t byte;
      if (!in.i32(h.id) || !in.i32(origin) || !in.i32(twin) || !in.i32(next) || !in.i32(prev) ||
          !in.i32(face) || !in.byte(byte) || !in.i32(skipped))
        return fail(kOldHalfedgeRead);
      // All five links are checked before one is set. Twins are stored in this encoding, so no
      // edge keys are recorded for it.
      if (!valid(mesh.m_vertices, origin) || !valid(mesh.m_halfedges, twin) ||
          !valid(mesh.m_halfedges, next) || !valid(mesh.m_halfedges, prev) ||
          !valid(mesh.m_faces, face))
        return fail(kOldHalfedgeIndex);
      h.origin = vx(origin);
      h.twin = he(twin);
      h.next = he(next);
      h.prev = he(prev);
      h.face = &mesh.m_faces[static_cast<std::size_t>(face)];
      if (state > 2) {
        if (const int code =
                read_flagged_index_list(h.flag, mesh.m_related_halfedges, h.id, mesh.m_halfedges,
                                        kOldHalfedgeRead, kOldHalfedgeIndex);
            code != -1)
          return code;
      }
      if (version < 4 && !in.skip(4 * 8)) return fail(kOldHalfedgeRead);
    }
    return -1;
  }

  // --- loop encoding ---
  // A new half-edge of face `f` from vertex `v` at list position `index`.
  int new_halfedge(int index, int v, kest_Face& f, kest_Halfedge*& made) {
    // Checked before `running` moves on, so a loop creating more half-edges than the section's
    // count announced fails here.
    if (!valid(mesh.m_halfedges, index)) return fail(kLoopHalfedgeIndex);
    if (!valid(mesh.m_vertices, v)) return fail(kLoopVertexIndex);
    made = he(index);
    made->id = index;
    made->origin = vx(v);
    made->face = &f;
    // Cleared until the loop is linked; set_edge_key passes over a half-edge without a next.
    made->next = made->prev = nullptr;
    ++running;
    return -1;
  }

  static void link(kest_Halfedge* a, kest_Halfedge* b) {
    a->next = b;
    b->prev = a;
  }

  // One loop; `first` its first half-edge. For inner vertex loops, `previous_start` and
  // `starts_seen` drive the joining of touching loops; `joined` is set when this record was
  // joined to the previous loop instead of closing on its own.
  int read_loop(kest_Face& f, bool inner, kest_Halfedge*& first, kest_Halfedge* previous_start,
                std::set<int>* starts_seen, bool& joined) {
    joined = false;
    first = nullptr;
    kest_Halfedge* last = nullptr;
    auto append = [&](kest_Halfedge* h) {
      if (last != nullptr) {
        // The previous half-edge learns its end vertex only now, so its key is recorded one step
        // late. The last one of the loop gets its key when the loop is closed.
        link(last, h);
        set_edge_key(*last);
      } else {
        first = h;
      }
      last = h;
    };
    if (version >= 35) {
      std::int32_t k;
      if (!in.i32(k) || !in.fits(k, 4)) return fail(kLoopRead);
      if (k <= 0) return fail(kLoopHalfedgeIndex);  // a loop without half-edges
      for (std::int32_t i = 0; i < k; ++i) {
        // Below format 52 half-edges are numbered in reading order through `running`; from 52 on
        // the stored index replaces it.
        int v, index = running, twin = -1;
        if (!in.i32(v)) return fail(kLoopRead);
        if (version >= 52 && !(in.i32(index) && in.i32(twin))) return fail(kLoopRead);
        if (version >= 52 && !valid(mesh.m_halfedges, twin)) return fail(kLoopHalfedgeIndex);
        kest_Halfedge* h = nullptr;
        if (const int r = new_halfedge(index, v, f, h); r != -1) return r;
        // Later half-edges overwrite earlier ones, so the last one read from a vertex stays. From
        // format 52 on this is the only source of the vertex's half-edge; from 35 to 51 a valid
        // index in the vertex record replaces it.
        h->origin->halfedge = h;
        // The twin may not have been read yet. Whether its slot was filled is checked after all
        // faces.
        if (version >= 52) h->twin = he(twin);
        append(h);
      }
    } else {
      int v0;
      if (!in.i32(v0)) return fail(kLoopRead);
      // The start vertex is checked ahead of new_halfedge so that outer and inner loops report
      // codes of their own. Later vertices of the loop fail with kLoopVertexIndex.
      if (!valid(mesh.m_vertices, v0)) {
        if (!inner) {
          std::cerr << " vertex index out of bounds!" << std::endl;
          return fail(kOuterVertexIndex);
        }
        std::cerr << " vertex index out of bounds in face " << (&f - mesh.m_faces.data())
                  << " from volume " << f.component << " part id " << f.part << std::endl;
        return fail(kInnerVertexIndex);
      }
      if (inner && starts_seen != nullptr) starts_seen->insert(v0);
      kest_Halfedge* h = nullptr;
      if (const int r = new_halfedge(running, v0, f, h); r != -1) return r;
      append(h);
      for (;;) {
        int v;
        if (!in.i32(v)) return fail(kLoopRead);
        // The repeated start vertex ends the loop and makes no half-edge: 4, 9, 2, 4 gives three
        // half-edges, from 4, 9 and 2.
        if (v == v0) break;
        // Reaching the start vertex of an earlier inner loop ends the record and splices it into
        // the previous loop. With a, b, c before and d, e, a now, the result is a, b, c, a, d, e
        // and back to the first a. The second a is the extra half-edge.
        if (inner && starts_seen != nullptr && starts_seen->count(v) != 0) {
          if (previous_start == nullptr || previous_start->prev == nullptr) return fail(kLoopJoin);
          kest_Halfedge* p = previous_start;
          kest_Halfedge* extra = nullptr;
          if (const int r = new_halfedge(running, p->origin->id, f, extra); r != -1) return r;
          kest_Halfedge* p_prev = p->prev;
          link(p_prev, extra);
          link(extra, first);
          link(last, p);
          // Two keys suffice. The half-edge before the splice now leads to `extra`, which starts
          // at the same vertex as `p`, so its key is still right.
          set_edge_key(*extra);
          set_edge_key(*last);
          // The next record then finds only its own start in the set, so it cannot be joined and
          // must close on its own. This bounds the number of joined records.
          starts_seen->clear();
          joined = true;
          return -1;
        }
        if (const int r = new_halfedge(running, v, f, h); r != -1) return r;
        append(h);
      }
    }
    if (first != nullptr) {
      // Closes the ring; a loop of one half-edge becomes its own next and prev.
      link(last, first);
      set_edge_key(*last);
    }
    return -1;
  }

  int read_loop_faces() {
    for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
      if (stop(kFaceStop)) return fail(kFaceStop);
      // Ids equal list positions before any loop is read, because the edge keys and the joining of
      // loops use the origin's id as its index.
      mesh.m_vertices[i].id = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) mesh.m_faces[i].id = static_cast<int>(i);
    for (kest_Face& f : mesh.m_faces) {
      if (stop(kFaceStop)) return fail(kFaceStop);
      int ints[7];
      int skipped;
      if (!in.f64(f.normal.x) || !in.f64(f.normal.y) || !in.f64(f.normal.z)) return fail(kFaceRead);
      for (int k = 0; k < 5; ++k)
        if (!in.i32(ints[k])) return fail(kFaceRead);
      // The stored order differs from the array order: the partner (ints[6]) comes before the
      // partner key (ints[5]).
      if (!in.i32(ints[6])) return fail(kFaceRead);
      if (version >= 14 && !in.i32(skipped)) return fail(kFaceRead);
      if (!in.i32(ints[5]) || !in.i32(skipped)) return fail(kFaceRead);
      f.surface = ints[0];
      f.attribute = ints[1];
      f.component = ints[2];
      f.part = ints[3];
      f.type = static_cast<KestGeometry::SurfaceType>(ints[4]);
      f.partner_key = ints[5];
      f.partner = ints[6];
      kest_Halfedge* outer;
      bool joined;
      if (const int r = read_loop(f, false, outer, nullptr, nullptr, joined); r != -1) return r;
      f.halfedge = outer;
      std::uint16_t m;
      if (!in.value(m)) return fail(kLoopRead);
      f.flag = m != 0 ? 1 : 0;
      if (m == 0) continue;
      // Holds the start half-edge of each inner record, joined ones included.
      auto& starts = mesh.m_related_halfedges_2[f.id];
      starts.clear();
      std::set<int> starts_seen;
      kest_Halfedge* previous = nullptr;
      for (int left = m; left > 0;) {
        kest_Halfedge* start;
        if (const int r = read_loop(f, true, start, previous, &starts_seen, joined); r != -1)
          return r;
        starts.push_back(start);
        previous = start;
        // A joined record does not count towards m: with m = 2, the records plain, joined, plain
        // are all read and leave three starts.
        if (!joined) --left;
      }
    }
    // Stored half-edge indices may leave slots unused; nothing may point at such a slot.
    if (version >= 52)
      for (const kest_Halfedge& h : mesh.m_halfedges)
        if (h.origin == nullptr || h.twin == nullptr || h.twin->origin == nullptr)
          return fail(kLoopHalfedgeIndex);
    if (stop(kFacesEndStop)) return fail(kFacesEndStop);
    return -1;
  }

  int read_related(bool vertices, int read_code, int index_code) {
    std::int32_t c;
    // An entry takes at least 6 bytes, a 4-byte key and a 2-byte count.
    if (!in.i32(c) || !in.fits(c, 6)) return fail(read_code);
    const std::size_t limit = vertices ? mesh.m_vertices.size() : mesh.m_halfedges.size();
    for (std::int32_t i = 0; i < c; ++i) {
      int key;
      std::uint16_t n;
      if (!in.i32(key) || !in.value(n) || !in.fits(n, 4)) return fail(read_code);
      // Key and entries index the same list, so one limit serves both.
      if (key < 0 || static_cast<std::size_t>(key) >= limit) return fail(index_code);
      std::vector<int> list(n);
      for (int& v : list) {
        if (!in.i32(v)) return fail(read_code);
        if (v < 0 || static_cast<std::size_t>(v) >= limit) return fail(index_code);
      }
      if (vertices) {
        auto& target = mesh.m_related_vertices[key];
        target.clear();
        for (int v : list) target.push_back(vx(v));
      } else {
        auto& target = mesh.m_related_halfedges[key];
        target.clear();
        for (int v : list) target.push_back(he(v));
        // Half-edge flags are not stored in the loop encoding and are set here. Vertex flags come
        // with the vertex records, so the other branch leaves them alone.
        he(key)->flag = 1;
      }
    }
    return -1;
  }

  int read_vertices() {
    if (stop(kVerticesStop)) return fail(kVerticesStop);
    for (kest_Vertex& v : mesh.m_vertices) {
      if (stop(kVertexStop)) return fail(kVertexStop);
      if (version < 6 && !in.i32(v.id)) return fail(kVertexRead);
      if (!in.f64(v.position.x) || !in.f64(v.position.y) || !in.f64(v.position.z))
        return fail(kVertexRead);
      if (version < 52) {
        int out;
        if (!in.i32(out)) return fail(kVertexRead);
        // An index outside the list is ignored rather than failing the read; the vertex keeps the
        // half-edge it had, if it had one.
        if (valid(mesh.m_halfedges, out)) v.halfedge = he(out);
      }
      if (version >= 6 && !in.byte(v.flag)) return fail(kVertexRead);
      if (state > 2 && version < 6) {
        // Uses the vertex id read just above as key, so the id has to come first.
        if (const int code = read_flagged_index_list(v.flag, mesh.m_related_vertices, v.id,
                                                     mesh.m_vertices, kVertexRead, kVertexIndex);
            code != -1)
          return code;
      }
    }
    // These formats set no vertex half-edge while reading loops or links. A vertex still without
    // one gets the first half-edge in list order that starts at it.
    if (version < 35) {
      for (kest_Halfedge& h : mesh.m_halfedges)
        if (h.origin != nullptr && h.origin->halfedge == nullptr) h.origin->halfedge = &h;
    }
    return -1;
  }

  int run() {
    std::int32_t faces, halfedges, vertices;
    if (!in.i32(faces) || !in.i32(halfedges) || !in.i32(vertices)) return fail(kCountRead);
    // Bounded by the bytes left as well: together the records need at least their smallest
    // stored size each (see the readers below), before anything is allocated.
    std::uint64_t needed = 0;
    const std::uint64_t smallest[3] = {smallest_face_bytes(), smallest_halfedge_bytes(), smallest_vertex_bytes()};
    const std::int32_t counts[3] = {faces, halfedges, vertices};
    for (int k = 0; k < 3; ++k) {
      const std::int32_t c = counts[k];
      // The sign is tested before the cast below, where a negative count would turn into a huge
      // one. The limit also keeps the sum far inside 64 bits.
      if (static_cast<double>(c) < 0.0 || static_cast<double>(c) > kLegacyCountLimit) return fail(kCountRange);
      needed += static_cast<std::uint64_t>(c) * smallest[k];
    }
    // In format 52 one face with three half-edges and three vertices needs at least 66 + 3 * 12 +
    // 3 * 25 = 177 bytes; with fewer left the read ends here.
    if (needed > in.remaining()) return fail(kCountRange);
    mesh.m_faces.assign(static_cast<std::size_t>(faces), kest_Face{});
    if (stop(kCountsStop)) return fail(kCountsStop);
    mesh.m_halfedges.assign(static_cast<std::size_t>(halfedges), kest_Halfedge{});
    if (version < 52) edges.assign(static_cast<std::size_t>(halfedges), LegacyEdgeRecord{});
    if (stop(kCountsStop)) return fail(kCountsStop);
    mesh.m_vertices.assign(static_cast<std::size_t>(vertices), kest_Vertex{});
    if (stop(kCountsStop)) return fail(kCountsStop);
    KestMath::BoundingBox& box = mesh.bounding_box_mutable();
    if (!in.f64(box.xmin) || !in.f64(box.xmax) || !in.f64(box.ymin) || !in.f64(box.ymax) ||
        !in.f64(box.zmin) || !in.f64(box.zmax))
      return fail(kBoxRead);
    // Filled by the twin rebuild of formats 6 to 51; it stays empty below 6, where twins are
    // stored.
    std::vector<int> fourfold;
    if (version < 6) {
      if (const int r = read_old_faces_and_halfedges(); r != -1) return r;
    } else {
      if (const int r = read_loop_faces(); r != -1) return r;
      // Needs every loop closed, since only then are all edge keys recorded.
      if (version < 52 && !rebuild_legacy_twins(mesh, edges, fourfold)) return fail(kTwinRebuild);
      if (stop(kRelatedHalfedgesStop)) return fail(kRelatedHalfedgesStop);
      if (state > 2)
        if (const int r = read_related(false, kRelatedHalfedgesRead, kRelatedHalfedgesIndex); r != -1)
          return r;
    }
    if (const int r = read_vertices(); r != -1) return r;
    // The four-fold edges are paired by direction, which needs the vertex positions.
    if (version < 52) resolve_fourfold_edges(mesh, fourfold);
    if (stop(kRelatedVerticesStop)) return fail(kRelatedVerticesStop);
    if (state > 2 && version >= 6)
      if (const int r = read_related(true, kRelatedVerticesRead, kRelatedVerticesIndex); r != -1)
        return r;
    return -1;
  }
};

}  // namespace

// Gives -1 on success, else `base` plus a LegacyMeshCode. After a failure the mesh may be partly
// filled, with links still unset.
int read_legacy_compact_mesh(LegacyInput& in, KestGeometry::KestMesh& mesh, int version,
                             int stored_state, const LegacyCheckpoint& checkpoint, int base) {
  LegacyMeshReader reader{in, mesh, version, stored_state, checkpoint, base, {}, 0};
  return reader.run();
}

}  // namespace QuorlitexCore::IO

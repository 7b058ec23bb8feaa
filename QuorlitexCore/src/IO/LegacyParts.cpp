/*
 * Reads the part list of an old session stream into `mesh.m_parts`, along with the half-edge mesh
 * of each part where the file has one. `run` reads each part's header and passes the part to
 * `read_part_mesh`, which sizes all four element containers before reading any element, so stored
 * indices can become pointers to elements not yet filled. Both return -1 on success or `base` plus
 * a code at the first failure, which leaves the mesh partly filled. The checkpoint is asked
 * between parts and elements, so a long load can be stopped midway.
 */
#include <iostream>

#include "KestGeometry/src/Core/KestPartType.h"
#include "QuorlitexCore/src/IO/LegacyCompactMesh.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyPartReaderName = "LegacyParts.cpp";
constexpr double kLegacyPartCountLimit = 10000000.0;
constexpr double kLegacyElementCountLimit = 1000000000.0;

// The order fixes both the returned codes and, through `stop`, the numbers the checkpoint sees.
enum LegacyPartCode : int {
  kPartCountRead = 1,
  kPartCountRange,
  kPartsStop,
  kPartStop,
  kPartRead,
  kAttributesRead,
  kElementCountRead,
  kElementCountRange,
  kVertexStop,
  kVertexRead,
  kHalfedgeStop,
  kHalfedgeRead,
  kFaceStop,
  kFaceRead,
  kInnerLoopCount,
  kBrepRead,
  kElementIndex,
  kPartEndStop,
};

// Holds references to the caller's input and checkpoint, so it must not outlive the call that
// builds it.
struct LegacyPartReader {
  LegacyInput& in;
  int version;
  const LegacyCheckpoint& checkpoint;
  int base;

  int fail(int code) const { return base + code; }
  // The checkpoint number is two below the code: with base 100, kVertexStop asks with 107 and
  // fails with 109.
  bool stop(int code) const { return checkpoint(kLegacyPartReaderName, base + code - 2); }

  // -1 is no element; any other index must name one.
  template <class Deque, class T>
  static bool link(Deque& deque, int index, T*& target) {
    if (index == -1) {
      target = nullptr;
      return true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= deque.size()) return false;
    // The element may still be unread; only its address has to be final, so the container must
    // have its full size by now.
    target = &deque[static_cast<std::size_t>(index)];
    return true;
  }

  static bool vec3(LegacyInput& in, KestGeometry::Vec3& v) {
    return in.f64(v.x) && in.f64(v.y) && in.f64(v.z);
  }

  int element_count(std::int32_t& n, const char* message, std::uint64_t element_bytes) {
    if (!in.i32(n)) return fail(kElementCountRead);
    // `element_bytes` is a lower bound on the stored element size: ten vertices of 32 bytes need
    // 320 bytes left. The test precedes the resize, so a damaged count allocates nothing.
    if (static_cast<double>(n) < 0.0 || static_cast<double>(n) > kLegacyElementCountLimit ||
        !in.fits(n, element_bytes)) {
      std::cerr << message << n << std::endl;
      return fail(kElementCountRange);
    }
    return -1;
  }

  int read_part_mesh(KestGeometry::KestPart& part) {
    KestGeometry::DequeMesh& m = part.mesh;
    std::uint8_t flag;
    if (!in.byte(flag)) return fail(kPartRead);
    part.initialized = flag != 0;
    if (version >= 32) {
      std::int32_t n;
      // Two empty texts take 8 bytes, the least an attribute can occupy.
      if (!in.i32(n) || !in.fits(n, 8)) return fail(kAttributesRead);
      part.attributes.resize(static_cast<std::size_t>(n));
      for (auto& a : part.attributes)
        if (!in.wide(a.key) || !in.wide(a.value)) return fail(kAttributesRead);
    }
    if (version >= 39) {
      std::uint8_t skipped;
      // This byte is read only to stay in step with the file.
      if (!in.byte(skipped)) return fail(kPartRead);
    }
    // All four counts stand ahead of the first element. Vertices point to half-edges and
    // half-edges to faces, so no container may be resized once linking has begun.
    std::int32_t nv, nh, nf, nb;
    if (const int r = element_count(nv, " Size of partmesh vertex container is ", 32); r != -1) return r;
    m.m_vertices.resize(static_cast<std::size_t>(nv));
    if (const int r = element_count(nh, " Size of partmesh halfedge container is ", 25); r != -1) return r;
    m.m_halfedges.resize(static_cast<std::size_t>(nh));
    if (const int r = element_count(nf, " Size of partmesh faces container is ", 52); r != -1) return r;
    m.m_faces.resize(static_cast<std::size_t>(nf));
    if (const int r = element_count(nb, " Size of partmesh breps container is ", 100); r != -1) return r;
    m.m_surfaces.resize(static_cast<std::size_t>(nb));

    for (auto& v : m.m_vertices) {
      if (stop(kVertexStop)) return fail(kVertexStop);
      int out;
      if (!in.i32(v.id) || !vec3(in, v.position) || !in.i32(out)) return fail(kVertexRead);
      if (!link(m.m_halfedges, out, v.halfedge)) return fail(kElementIndex);
    }
    for (auto& h : m.m_halfedges) {
      if (stop(kHalfedgeStop)) return fail(kHalfedgeStop);
      int origin, twin, next, prev, face;
      if (!in.i32(h.id) || !in.i32(origin) || !in.i32(twin) || !in.i32(next) || !in.i32(prev) ||
          !in.i32(face) || !in.flag_byte(h.generator))
        return fail(kHalfedgeRead);
      // Older half-edges have one more int, 29 bytes instead of 25; leaving it unread would shift
      // everything after it.
      if (version < 6) {
        int skipped;
        if (!in.i32(skipped)) return fail(kHalfedgeRead);
      }
      if (!link(m.m_vertices, origin, h.origin) || !link(m.m_halfedges, twin, h.twin) ||
          !link(m.m_halfedges, next, h.next) || !link(m.m_halfedges, prev, h.prev) ||
          !link(m.m_faces, face, h.face))
        return fail(kElementIndex);
    }
    for (auto& f : m.m_faces) {
      if (stop(kFaceStop)) return fail(kFaceStop);
      int first, type;
      std::int32_t loops;
      if (!in.i32(f.id) || !in.i32(first) || !vec3(in, f.normal) || !in.i32(f.surface) ||
          !in.i32(f.attribute) || !in.i32(f.part) || !in.i32(type) || !in.i32(loops))
        return fail(kFaceRead);
      // The file stores no component for a face, so it starts as none.
      f.component = -1;
      f.surface_type = type;
      if (!link(m.m_halfedges, first, f.first)) return fail(kElementIndex);
      // The surface stays an index instead of becoming a pointer, so it is checked by hand against
      // the surface count, with -1 for none.
      if (f.surface != -1 && (f.surface < 0 || f.surface >= nb)) return fail(kElementIndex);
      if (static_cast<double>(loops) < 0.0 || static_cast<double>(loops) > kLegacyElementCountLimit ||
          !in.fits(loops, 4))
        return fail(kInnerLoopCount);
      for (std::int32_t i = 0; i < loops; ++i) {
        int index;
        KestGeometry::DequeHalfedge* start;
        if (!in.i32(index)) return fail(kFaceRead);
        if (!link(m.m_halfedges, index, start)) return fail(kElementIndex);
        // A stored -1 passes `link` and is kept as a null pointer, so code that walks the inner
        // loops must expect one.
        f.inner_loops.push_back(start);
      }
    }
    for (auto& s : m.m_surfaces) {
      std::int32_t kind;
      std::vector<int> ids;
      if (!in.i32(s.index) || !in.i32(s.attribute) || !in.i32(s.component) || !in.i32(s.local_index))
        return fail(kBrepRead);
      // Before format 54 an attribute equal to the part's own tag stands for none: with tag 7, a 7
      // becomes -1 and an 8 stays. `run` must therefore have read the tag already.
      if (version < 54 && s.attribute == part.tag) s.attribute = -1;
      s.net = -1;
      if (version >= 39 && !in.i32(s.net)) return fail(kBrepRead);
      if (!vec3(in, s.reference)) return fail(kBrepRead);
      if (version >= 27) {
        if (!in.index_list(ids)) return fail(kBrepRead);
        s.source_ids.insert(ids.begin(), ids.end());
      }
      if (!in.i32(kind) || !vec3(in, s.origin) || !vec3(in, s.axis) || !in.f64(s.radius) ||
          !in.f64(s.second_radius) || !in.int_flag(s.reversed) || !in.index_list(ids))
        return fail(kBrepRead);
      s.type = static_cast<KestGeometry::SurfaceType>(kind);
      // Faces are kept as indices, and -1 is refused because each entry must name a face of this
      // part.
      for (int id : ids)
        if (id < 0 || id >= nf) return fail(kElementIndex);
      s.faces.insert(ids.begin(), ids.end());
    }
    if (stop(kPartEndStop)) return fail(kPartEndStop);
    return -1;
  }

  int run(KestGeometry::KestMesh& mesh, int stored_state) {
    std::int32_t count;
    if (!in.i32(count)) return fail(kPartCountRead);
    // The smallest part is 12 bytes: an empty name, the tag and the type.
    if (static_cast<double>(count) < 0.0 || static_cast<double>(count) > kLegacyPartCountLimit ||
        !in.fits(count, 12))
      return fail(kPartCountRange);
    if (stop(kPartsStop)) return fail(kPartsStop);
    mesh.m_parts.resize(static_cast<std::size_t>(count));
    int index = 0;
    for (KestGeometry::KestPart& part : mesh.m_parts) {
      if (stop(kPartStop)) return fail(kPartStop);
      // The id is the position in the list and is not read from the file.
      part.id = index++;
      int type;
      part.import_root = 0;
      if (!in.narrow(part.name)) return fail(kPartRead);
      if (version >= 14 && !in.i32(part.import_root)) return fail(kPartRead);
      if (!in.i32(part.tag) || !in.i32(type)) return fail(kPartRead);
      part.type = static_cast<KestGeometry::KestPartType>(KestGeometry::translate_part_type(type));
      // Only formats below 6 with a stored state of 3 or more have no mesh data here: format 5
      // with state 3 stops after the header, while format 5 with state 2 and format 6 with state 3
      // go on.
      if (stored_state < 3 || version >= 6) {
        part.mesh.m_initialized = true;
        part.mesh.m_state = 2;
        // Formats below 5 store nothing more for the part, so the next header follows directly.
        // The mesh is still marked as initialized, but the part is not.
        if (version < 5) {
          part.initialized = false;
          continue;
        }
        if (const int r = read_part_mesh(part); r != -1) return r;
      }
    }
    return -1;
  }
};

}  // namespace

int read_legacy_parts(LegacyInput& in, KestGeometry::KestMesh& mesh, int version, int stored_state,
                      const LegacyCheckpoint& checkpoint, int base) {
  // The values are matched by position, so they must follow the order of the struct's members.
  LegacyPartReader reader{in, version, checkpoint, base};
  return reader.run(mesh, stored_state);
}

}  // namespace QuorlitexCore::IO

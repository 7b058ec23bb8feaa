/*
 * Turns a mesh into an Embree scene and answers ray questions with mesh face ids. A build takes
 * either the combined mesh's shared vertices or the triangles of the part meshes placed by
 * component and assembly; both also yield a triangle-to-face map, a box per face id and the box of
 * the whole scene. Queries cast a ray and look up the hit triangle in the map, so scene, map and
 * boxes must be replaced together. The face boxes let surface tests skip hopeless casts. Until a
 * build has succeeded, the ray queries report no hit.
 */
#include "electrics/src/RayScene/MeshRayScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include <omp.h>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/RayScene/EmbreeTriangleScene.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/SideBySide.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

using KestUtil::is_index_of;

namespace {

constexpr float kPickStep = 0.001f;  // between successive hits, and the trim at both ends
// Serves both as the half length of the probe along a face normal and as the sideways shift of the
// extra probes in is_on_surface.
constexpr double kSurfaceTolerance = 0.01;

// The fourth float pads the vertex to the scene's 16-byte stride. It must stay +0, because
// holds_compact_triangles compares it bit for bit.
void push_vertex(std::vector<float>& vertices, const Vec3& p) {
  vertices.insert(vertices.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                   static_cast<float>(p.z), 0.0f});
}

bool no_part_initialised(const KestMesh& mesh) {
  return std::none_of(mesh.m_parts.begin(), mesh.m_parts.end(),
                      [](const KestGeometry::KestPart& p) { return p.initialized; });
}

// A corner outside the vertex list would make Embree read past its buffer.
bool names_missing_vertex(const KestGeometry::kest_Triangle& t, std::size_t vertex_count) {
  return std::any_of(t.begin(), t.end(), [&](int i) {
    return i < 0 || static_cast<std::size_t>(i) >= vertex_count;
  });
}

// Every triangle whose corners all name vertices, with its face index, in the mesh's order;
// the others are counted into `skipped`. Stops where `body` answers false, and answers whether
// it went through every triangle.
template <class Body>
bool for_each_whole_triangle(const KestMesh& mesh, std::size_t& skipped, const Body& body) {
  const std::size_t vertex_count = mesh.m_vertices.size();
  for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
    for (const KestGeometry::kest_Triangle& t : mesh.m_faces[f].triangles) {
      if (names_missing_vertex(t, vertex_count)) {
        ++skipped;
        continue;
      }
      if (!body(f, t)) return false;
    }
  }
  return true;
}

void warn_left_out(std::size_t skipped) {
  if (skipped == 0) return;
  KestUtil::get_logger()->log_warning(
      L"KestElectrics", std::to_wstring(skipped) +
                            L" mesh triangles name vertices that do not exist; they are left "
                            L"out of the ray scene");
}

void gather_compact(const KestMesh& mesh, std::vector<float>& vertices,
                    std::vector<std::uint32_t>& indices, std::vector<int>& map) {
  vertices.reserve(mesh.m_vertices.size() * 4);
  // Unused vertices are copied too, so the mesh's own indices stay valid in the buffer without
  // renumbering.
  for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) push_vertex(vertices, v.position);
  std::size_t total = 0;
  for (const kest_Face& f : mesh.m_faces) total += f.triangles.size();
  indices.reserve(total * 3);
  map.reserve(total);
  std::size_t skipped = 0;
  for_each_whole_triangle(mesh, skipped, [&](std::size_t f, const KestGeometry::kest_Triangle& t) {
    for (int i : t) indices.push_back(static_cast<std::uint32_t>(i));
    // One entry per kept triangle, pushed in step with its three indices: Embree's primID k then
    // finds its face at map[k], even after skipped triangles.
    map.push_back(static_cast<int>(f));
    return true;
  });
  warn_left_out(skipped);
}

// Unlike ==, this tells -0 from +0 and finds a NaN equal to another with the same bits, so an
// unchanged mesh with a NaN coordinate can still match.
bool same_bits(float a, float b) {
  std::uint32_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The exact scene's two walks over the parts are split into chunks of at least this many
// triangle corners, at most kChunksMax of them side by side.
constexpr std::size_t kCornersPerChunk = 3 * 16384;
constexpr std::size_t kChunksMax = 4;

// Half the processors, kept within 1 to 4: 6 processors give 3 chunks, 16 give 4, and a single one
// gives 1 because 1 / 2 is raised to the lower limit.
std::size_t chunk_threads() {
  return static_cast<std::size_t>(std::clamp(omp_get_num_procs() / 2, 1, int(kChunksMax)));
}

using KestUtil::chunk_range;
using KestUtil::side_by_side;

// The triangles of one part's faces as vertex ids of its editable mesh, kept once for all its
// components: face k holds corners[begin[k] .. begin[k + 1]) (three per triangle).
struct PartTriangles {
  // The part's surface number for each kept face. Faces that fail to triangulate are left out, so
  // k counts kept faces and is not the face's index in the part.
  std::vector<int> surfaces;
  std::vector<std::size_t> begin{0};
  std::vector<int> corners;
};

// Appends the triangles of faces [first, last) to `out`. A face whose triangles all name missing
// vertices is still recorded, with begin[k] equal to begin[k + 1], so later walks have to expect
// empty ranges.
void gather_faces(const KestGeometry::DequeMesh& pm, std::size_t first, std::size_t last,
                  PartTriangles& out) {
  std::vector<std::array<int, 3>> triangles;
  out.surfaces.reserve(last - first);
  out.begin.reserve(last - first + 1);
  out.corners.reserve(3 * (last - first));
  for (std::size_t f = first; f < last; ++f) {
    // A deleted face leaves the list as it was: emptied here, it yields no triangles
    // instead of the previous face's again.
    triangles.clear();
    if (pm.triangulate_cylinder_face(static_cast<int>(f), triangles) != 0) continue;
    if (triangles.empty()) continue;
    for (const auto& t : triangles) {
      if (!is_index_of(t[0], pm.m_vertices) || !is_index_of(t[1], pm.m_vertices) ||
          !is_index_of(t[2], pm.m_vertices)) {
        continue;
      }
      out.corners.insert(out.corners.end(), t.begin(), t.end());
    }
    out.surfaces.push_back(pm.m_faces[f].surface);
    // Written after the corners, so it closes this face's range and opens the next one.
    out.begin.push_back(out.corners.size());
  }
}

// A large part's faces are triangulated in chunks side by side and joined in face order.
void gather_part(const KestGeometry::DequeMesh& pm, PartTriangles& out) {
  const std::size_t faces = pm.m_faces.size();
  // The face count stands in for the unknown triangle count, at 16384 faces per chunk: 40000 faces
  // ask for 2 chunks, and anything under 32768 stays on this thread.
  const std::size_t chunks = std::clamp<std::size_t>(faces / (kCornersPerChunk / 3), 1, chunk_threads());
  if (chunks == 1) {
    gather_faces(pm, 0, faces, out);
    return;
  }
  std::vector<PartTriangles> parts(chunks);
  side_by_side(chunks, [&](std::size_t c) {
    const auto [first, last] = chunk_range(faces, chunks, c);
    // Each chunk fills its own element of `parts`, so the threads share no growing vector.
    gather_faces(pm, first, last, parts[c]);
  });
  std::size_t surfaces = 0, corners = 0;
  for (const PartTriangles& part : parts) {
    surfaces += part.surfaces.size();
    corners += part.corners.size();
  }
  out.surfaces.reserve(surfaces);
  out.begin.reserve(surfaces + 1);
  out.corners.reserve(corners);
  for (const PartTriangles& part : parts) {
    const std::size_t offset = out.corners.size();
    out.surfaces.insert(out.surfaces.end(), part.surfaces.begin(), part.surfaces.end());
    // Starts at 1 because a chunk's leading 0 equals the end already stored. With 30 corners
    // joined so far, a chunk's {0, 3, 9} adds 33 and 39.
    for (std::size_t k = 1; k < part.begin.size(); ++k) out.begin.push_back(offset + part.begin[k]);
    out.corners.insert(out.corners.end(), part.corners.begin(), part.corners.end());
  }
}

// The global B-rep index of a part's surface for one component; -1 where its map has none.
int face_id_of(const KestGeometry::KestComponent& component, int surface) {
  return is_index_of(surface, component.surface_ids)
             ? component.surface_ids[static_cast<std::size_t>(surface)]
             : -1;
}

// Every part's triangles, and what placing them by the components gives: the triangle count
// and the largest face id that gets a triangle.
struct ExactTriangles {
  std::vector<PartTriangles> parts;
  std::size_t triangles = 0;
  int top = -1;
};

// Triangulates each part once and then counts its triangles for every valid component that places
// it: 100 triangles under 3 components add 300. ExactFill writes into buffers of exactly this
// size, so both walks must skip the same components.
ExactTriangles gather_exact(const KestMesh& mesh) {
  ExactTriangles out;
  out.parts.resize(mesh.m_parts.size());
  for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
    const KestGeometry::KestPart& part = mesh.m_parts[p];
    PartTriangles& gathered = out.parts[p];
    gather_part(part.mesh, gathered);
    for (int c : part.component_indices) {
      if (!is_index_of(c, mesh.m_components)) continue;
      const KestGeometry::KestComponent& component = mesh.m_components[static_cast<std::size_t>(c)];
      out.triangles += gathered.corners.size() / 3;
      for (std::size_t k = 0; k < gathered.surfaces.size(); ++k) {
        // Empty ranges do not raise `top`, which keeps the box list no longer than the ids that
        // really receive triangles.
        if (gathered.begin[k] != gathered.begin[k + 1])
          out.top = std::max(out.top, face_id_of(component, gathered.surfaces[k]));
      }
    }
  }
  return out;
}

// The upper 3 x 4 block of a row-major matrix, read once and applied to points.
struct Affine {
  explicit Affine(const KestMath::Transformation& t) {
    // The first twelve elements are the three rows of rotation, scale and shift. The bottom row is
    // not read, so points are never divided by a fourth coordinate.
    for (std::size_t i = 0; i < 12; ++i) m[i] = t[i];
    identity = true;
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t k = 0; k < 3; ++k) identity = identity && m[4 * r + k] == (r == k ? 1.0 : 0.0);
      // A shift of -0 would keep a corner's -0; only +0 adds nothing at all.
      identity = identity && m[4 * r + 3] == 0.0 && !std::signbit(m[4 * r + 3]);
    }
  }
  Vec3 apply(const Vec3& p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
  }
  double m[12];
  bool identity;
};

// Both placements, the component's then the assembly's. Where both are the identity and the
// corner is finite, applying them gives the corner plus +0 (a -0 coordinate becomes +0).
struct Placement {
  Affine to_component;
  Affine to_assembly;
  // Initialised after the two matrices because it is declared after them; moving it above them
  // would read them unset.
  bool shortcut = to_component.identity && to_assembly.identity;

  Vec3 apply(const Vec3& p) const {
    // A corner that is not finite takes the long way, since 0 times infinity in the matrix product
    // gives NaN in the other coordinates too, which the shortcut would not reproduce.
    if (shortcut && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
      return {p.x + 0.0, p.y + 0.0, p.z + 0.0};
    return to_assembly.apply(to_component.apply(p));
  }
};

using Box = std::array<float, 6>;
using Bounds = std::array<double, 6>;

// The placed corners written straight into the scene's buffers (vertices are not shared,
// triangle k is 3k, 3k + 1, 3k + 2), with the triangle map, each face id's box and the box
// of all triangles taken from the float corners on the way. A large placement is written in
// chunks of faces side by side; the boxes are then joined in face order, which gives the
// boxes of one walk bit for bit (min and max keep the earlier of equal values).
struct ExactFill {
  const KestMesh& mesh;
  const ExactTriangles& gathered;
  std::vector<int>& map;
  std::vector<Box>& boxes;
  std::array<double, 6>& bounds;

  // Faces [first, last) of one placement whose first corner is vertex `base`: the corners
  // into the buffers, each face's box into face_box, the box of all into `all`.
  static void place_faces(const KestGeometry::DequeMesh& pm, const PartTriangles& triangles,
                          const Placement& placement, std::size_t first, std::size_t last,
                          std::size_t base, float* vb, std::uint32_t* ib, Box* face_box,
                          Bounds& all) {
    const float big = std::numeric_limits<float>::max();
    for (std::size_t k = first; k < last; ++k) {
      // Starts inverted, so the first corner sets both limits. A NaN coordinate fails the
      // comparisons in min and max and leaves the limits as they were.
      Box box{big, big, big, -big, -big, -big};
      for (std::size_t j = triangles.begin[k]; j < triangles.begin[k + 1]; ++j) {
        const Vec3& corner = pm.m_vertices[static_cast<std::size_t>(triangles.corners[j])].position;
        const Vec3 placed = placement.apply(corner);
        const float v[3] = {static_cast<float>(placed.x), static_cast<float>(placed.y),
                            static_cast<float>(placed.z)};
        // Corner j of the part lands at base + j, so chunks with separate face ranges write
        // separate stretches of both buffers without locking.
        const std::size_t next = base + j;
        float* out = vb + 4 * next;
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        out[3] = 0.0f;
        ib[next] = static_cast<std::uint32_t>(next);
        for (std::size_t a = 0; a < 3; ++a) {
          box[a] = std::min(box[a], v[a]);
          box[a + 3] = std::max(box[a + 3], v[a]);
          all[a] = std::min(all[a], double(v[a]));
          all[a + 3] = std::max(all[a + 3], double(v[a]));
        }
      }
      // Stored under the part-wide k, not a chunk-relative one, so chunks can share one array.
      face_box[k] = box;
    }
  }

  // The first half of the array holds the lower limits and the second half the upper ones; joining
  // an inverted box changes nothing.
  template <class T, std::size_t N>
  static void join(std::array<T, N>& into, const std::array<T, N>& box) {
    for (std::size_t a = 0; a < N / 2; ++a) {
      into[a] = std::min(into[a], box[a]);
      into[a + N / 2] = std::max(into[a + N / 2], box[a + N / 2]);
    }
  }

  // Runs from inside build_triangle_scene, once the buffers exist, and hands its results back
  // through the references. With no triangles it is not called, and the caller's starting values
  // for map, boxes and bounds stand.
  void operator()(float* vb, std::uint32_t* ib) const {
    const float big = std::numeric_limits<float>::max();
    // With `top` at -1 this makes an empty list. An id that gets no triangle keeps its inverted
    // box, which face_far_from_segment then reports as far.
    boxes.assign(static_cast<std::size_t>(gathered.top + 1), Box{big, big, big, -big, -big, -big});
    const double inf = std::numeric_limits<double>::infinity();
    Bounds all{inf, inf, inf, -inf, -inf, -inf};
    map.resize(gathered.triangles);
    std::size_t next = 0;
    const KestMath::Transformation identity;
    std::vector<Box> face_boxes;
    for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
      const KestGeometry::KestPart& part = mesh.m_parts[p];
      const KestGeometry::DequeMesh& pm = part.mesh;
      const PartTriangles& triangles = gathered.parts[p];
      const std::size_t faces = triangles.surfaces.size();
      const std::size_t corners = triangles.corners.size();
      for (int c : part.component_indices) {
        if (!is_index_of(c, mesh.m_components)) continue;
        const KestGeometry::KestComponent& component = mesh.m_components[static_cast<std::size_t>(c)];
        const KestMath::Transformation& assembly =
            is_index_of(component.parent_assembly, mesh.m_assemblies)
                ? mesh.m_assemblies[static_cast<std::size_t>(component.parent_assembly)]
                      .transformation()
                : identity;
        const Placement placement{Affine(component.transformation), Affine(assembly)};
        // Reused from one placement to the next. Old boxes do no harm, because place_faces
        // overwrites every entry below `faces`.
        face_boxes.resize(faces);
        const std::size_t chunks = std::clamp<std::size_t>(corners / kCornersPerChunk, 1, chunk_threads());
        if (chunks == 1) {
          place_faces(pm, triangles, placement, 0, faces, next, vb, ib, face_boxes.data(), all);
        } else {
          // Each chunk needs its own overall box, since concurrent updates of `all` would be a
          // data race.
          std::vector<Bounds> chunk_all(chunks, Bounds{inf, inf, inf, -inf, -inf, -inf});
          side_by_side(chunks, [&](std::size_t k) {
            const auto [first, last] = chunk_range(faces, chunks, k);
            place_faces(pm, triangles, placement, first, last, next, vb, ib, face_boxes.data(),
                        chunk_all[k]);
          });
          for (const Bounds& b : chunk_all) join(all, b);
        }
        for (std::size_t k = 0; k < faces; ++k) {
          const std::size_t first = triangles.begin[k];
          const std::size_t last = triangles.begin[k + 1];
          // An empty range has no map entries to fill and may carry an id above `top`, for which
          // no box exists.
          if (first == last) continue;
          const int face_id = face_id_of(component, triangles.surfaces[k]);
          // Corner offsets become triangle numbers by dividing by 3: with next = 300 and a face at
          // corners 6 to 12, entries 102 and 103 get the id.
          std::fill(map.begin() + std::ptrdiff_t((next + first) / 3),
                    map.begin() + std::ptrdiff_t((next + last) / 3), face_id);
          // Triangles whose surface has no id stay in the scene and can be hit, with -1 as their
          // face, but they belong to no box. Several faces may share one id, so boxes are joined
          // and not assigned.
          if (face_id >= 0) join(boxes[static_cast<std::size_t>(face_id)], face_boxes[k]);
        }
        // Moves past this placement's corners so the next one starts at its own first vertex. The
        // threads above read `next` by reference, so it must not change before they are done.
        next += corners;
      }
    }
    bounds = all;
  }
};

bool is_zero(const Vec3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// The box of each face id's triangles from the scene's own float corners.
std::vector<std::array<float, 6>> compact_face_boxes(const std::vector<float>& vertices,
                                             const std::vector<std::uint32_t>& indices,
                                             const std::vector<int>& map) {
  int top = -1;
  for (const int f : map) top = std::max(top, f);
  const float big = std::numeric_limits<float>::max();
  // Sized by the largest id in the map, so a face without triangles either keeps an inverted box
  // or lies past the end.
  std::vector<std::array<float, 6>> boxes(static_cast<std::size_t>(top + 1),
                                          std::array<float, 6>{big, big, big, -big, -big, -big});
  for (std::size_t k = 0; k < map.size(); ++k) {
    if (map[k] < 0) continue;
    std::array<float, 6>& b = boxes[static_cast<std::size_t>(map[k])];
    for (std::size_t c = 0; c < 3; ++c) {
      const float* p = &vertices[std::size_t(indices[3 * k + c]) * 4];
      for (int a = 0; a < 3; ++a) {
        b[std::size_t(a)] = std::min(b[std::size_t(a)], p[a]);
        b[std::size_t(a) + 3] = std::max(b[std::size_t(a) + 3], p[a]);
      }
    }
  }
  return boxes;
}

// The box of the triangles' float corners; inverted when there are none.
std::array<double, 6> scene_bounds(const std::vector<float>& vertices,
                                   const std::vector<std::uint32_t>& indices) {
  std::array<double, 6> bounds{0.0, 0.0, 0.0, -1.0, -1.0, -1.0};
  if (indices.empty()) return bounds;
  const double big = std::numeric_limits<double>::infinity();
  bounds = {big, big, big, -big, -big, -big};
  // Walks the indices and not the vertices, so a vertex that no triangle uses does not widen the
  // box.
  for (const std::uint32_t i : indices) {
    for (std::size_t a = 0; a < 3; ++a) {
      const double c = vertices[std::size_t(i) * 4 + a];
      bounds[a] = std::min(bounds[a], c);
      bounds[a + 3] = std::max(bounds[a + 3], c);
    }
  }
  return bounds;
}

}  // namespace

MeshRayScene::~MeshRayScene() { clear(); }

// The combined mesh is taken when no part is initialised, which includes a mesh without parts, or
// when the caller forces it and the mesh is in state 3. In any other case the parts are used, even
// with `force` set.
bool MeshRayScene::builds_from_parts(const KestMesh& mesh, bool force) {
  return !((mesh.current_state() == 3 && force) || no_part_initialised(mesh));
}

void MeshRayScene::build(const KestMesh& mesh, bool force) {
  if (builds_from_parts(mesh, force)) {
    build_from_parts(mesh);
    return;
  }
  // The old scene goes first, so a failed build leaves this object unbuilt rather than still
  // answering for the previous mesh.
  release();
  embree::set_denormal_flags();
  m_compact = true;
  std::vector<int> map;
  embree::SceneHandles handles;
  std::vector<float> vertices;
  std::vector<std::uint32_t> indices;
  gather_compact(mesh, vertices, indices, map);
  if (!embree::build_triangle_scene(vertices, indices, handles)) return;
  m_face_boxes = compact_face_boxes(vertices, indices, map);
  m_bounds = scene_bounds(vertices, indices);
  keep(handles, std::move(map));
  // Kept for holds_compact_triangles, which must know how many vertices the buffer holds before it
  // reads them.
  m_vertex_count = mesh.m_vertices.size();
}

// Returns true when the present scene was kept and false after a rebuild, whether or not that
// rebuild succeeded.
bool MeshRayScene::build_unless_same(const KestMesh& mesh) {
  std::size_t skipped = 0;
  if (!holds_compact_triangles(mesh, skipped)) {
    build(mesh, true);
    return false;
  }
  // A kept scene still gives the caller what a build would have: the thread flags and the warning
  // about left-out triangles.
  embree::set_denormal_flags();
  warn_left_out(skipped);
  return true;
}

// Compares the mesh with the scene's own buffers, so no second copy of the triangles is needed.
// Equal vertices, indices and face order also mean that the stored map and boxes still fit.
bool MeshRayScene::holds_compact_triangles(const KestMesh& mesh, std::size_t& skipped) const {
  if (!is_valid() || builds_from_parts(mesh, true)) return false;
  const std::size_t vertex_count = mesh.m_vertices.size();
  if (vertex_count != m_vertex_count) return false;
  // No triangles attach no geometry, and then the corners do not matter.
  const float* vb = nullptr;
  const std::uint32_t* ib = nullptr;
  if (!m_triangle_map.empty()) {
    // The build attaches a single geometry, which Embree numbers 0.
    RTCGeometry geometry = rtcGetGeometry(m_scene, 0);
    if (geometry == nullptr) return false;
    vb = static_cast<const float*>(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_VERTEX, 0));
    ib = static_cast<const std::uint32_t*>(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_INDEX, 0));
    if (vb == nullptr || ib == nullptr) return false;
    for (std::size_t v = 0; v < vertex_count; ++v) {
      const Vec3& p = mesh.m_vertices[v].position;
      const float* q = vb + 4 * v;
      // Compared after rounding to float, as the buffer was filled: a change in a double position
      // too small to alter the float does not force a rebuild.
      if (!same_bits(q[0], static_cast<float>(p.x)) || !same_bits(q[1], static_cast<float>(p.y)) ||
          !same_bits(q[2], static_cast<float>(p.z)) || !same_bits(q[3], 0.0f))
        return false;
    }
  }
  std::size_t k = 0;
  const bool same = for_each_whole_triangle(mesh, skipped, [&](std::size_t f, const KestGeometry::kest_Triangle& t) {
    // The size test comes first and guards both reads. With an empty map `ib` is null, and the
    // first whole triangle returns here before it is used.
    if (k == m_triangle_map.size() || m_triangle_map[k] != static_cast<int>(f)) return false;
    for (std::size_t c = 0; c < 3; ++c) {
      if (ib[3 * k + c] != static_cast<std::uint32_t>(t[c])) return false;
    }
    ++k;
    return true;
  });
  // The count catches a mesh that matches so far but has fewer triangles than the scene.
  return same && k == m_triangle_map.size();
}

void MeshRayScene::build_from_parts(const KestMesh& mesh) {
  release();
  embree::set_denormal_flags();
  m_compact = false;
  std::vector<int> map;
  embree::SceneHandles handles;
  const ExactTriangles gathered = gather_exact(mesh);
  std::vector<std::array<float, 6>> boxes;
  // Inverted from the start, because ExactFill does not run for a mesh without triangles.
  std::array<double, 6> bounds{0.0, 0.0, 0.0, -1.0, -1.0, -1.0};
  // ExactFill refers to these locals, so they must outlive the call. The members are set only
  // after it succeeds.
  if (!embree::build_triangle_scene(3 * gathered.triangles, gathered.triangles,
                                    ExactFill{mesh, gathered, map, boxes, bounds}, handles))
    return;
  m_face_boxes = std::move(boxes);
  m_bounds = bounds;
  keep(handles, std::move(map));
}

// The flags belong to the calling thread, so a build on one thread does not set them for another
// that casts rays.
void MeshRayScene::set_thread_flags() { embree::set_denormal_flags(); }

// Takes over ownership of the handles; release() gives them back. Whatever the scene held before
// must already be released, or its handles would be lost.
void MeshRayScene::keep(const embree::SceneHandles& handles, std::vector<int> map) {
  m_device = handles.device;
  m_scene = handles.scene;
  m_triangle_map = std::move(map);
  m_built = true;
}

// Returns to the unbuilt state and may be called repeatedly. The vectors are emptied but keep
// their memory for the next build.
void MeshRayScene::release() {
  if (m_built || m_device != nullptr) {
    embree::SceneHandles handles{m_device, m_scene};
    embree::release(handles);
    m_device = nullptr;
    m_scene = nullptr;
    m_triangle_map.clear();
    m_face_boxes.clear();
  }
  m_vertex_count = 0;
  m_bounds = {0.0, 0.0, 0.0, -1.0, -1.0, -1.0};
  m_built = false;
  m_compact = true;
}

void MeshRayScene::clear() {
  release();
  // Swapping with a temporary gives the memory back, which clear() on the vector need not do.
  std::vector<int>().swap(m_triangle_map);
  std::vector<std::array<float, 6>>().swap(m_face_boxes);
}

// Exchanges ownership without touching Embree. The map and boxes travel with the scene they
// describe, so hit lookups stay right on both sides.
void MeshRayScene::swap(MeshRayScene& other) noexcept {
  std::swap(m_built, other.m_built);
  std::swap(m_compact, other.m_compact);
  std::swap(m_device, other.m_device);
  std::swap(m_scene, other.m_scene);
  std::swap(m_vertex_count, other.m_vertex_count);
  m_triangle_map.swap(other.m_triangle_map);
  m_face_boxes.swap(other.m_face_boxes);
  std::swap(m_bounds, other.m_bounds);
}

// A cheap rejection by boxes: true means the face cannot be met near the segment, while false says
// just that it may be. An id without a box counts as far.
bool MeshRayScene::face_far_from_segment(int face, const Vec3& a, const Vec3& b) const {
  if (face < 0 || static_cast<std::size_t>(face) >= m_face_boxes.size()) return true;
  const std::array<float, 6>& box = m_face_boxes[static_cast<std::size_t>(face)];
  const double lo[3] = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const double hi[3] = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  for (int k = 0; k < 3; ++k) {
    // Far beyond what float rounding of the ray and the corners can bridge.
    const double margin = 1e-3 + 1e-5 * std::max(std::fabs(lo[k]), std::fabs(hi[k]));
    // One axis with a gap is enough. At coordinates around 1000 the margin is 0.001 + 0.01 =
    // 0.011, so a segment starting at x = 1000.02 is far from a box ending at 1000.
    if (lo[k] > double(box[std::size_t(k) + 3]) + margin || hi[k] < double(box[std::size_t(k)]) - margin)
      return true;
  }
  return false;
}

std::optional<RayHit> MeshRayScene::intersect(const Vec3& origin, const Vec3& direction,
                                              float tnear, float tfar) const {
  if (!m_built) return std::nullopt;
  RTCRayHit r;
  embree::init_ray(r, origin, direction, tnear, tfar);
  if (!embree::intersect(m_scene, r)) return std::nullopt;
  // Embree shortens tfar to the hit, so it now holds the distance, measured in lengths of
  // `direction`; it is a true distance for a unit vector.
  return RayHit{m_triangle_map[r.hit.primID], r.ray.tfar};
}

// Clips the line against the box one axis at a time and gives the parameters where it enters and
// leaves. A first value above the second means a miss, as in `none`. The line runs both ways, so
// either value may be negative.
std::pair<double, double> MeshRayScene::line_through_bounds(const Vec3& origin,
                                                          const Vec3& direction) const {
  const std::pair<double, double> none{1.0, 0.0};
  if (!m_built) return none;
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  double enter = -std::numeric_limits<double>::infinity();
  double leave = std::numeric_limits<double>::infinity();
  for (std::size_t a = 0; a < 3; ++a) {
    const double lo = m_bounds[a];
    const double hi = m_bounds[a + 3];
    // A line parallel to this pair of planes never crosses them: it is inside for its whole length
    // or misses the box. Handling it here also avoids 0 / 0.
    if (d[a] == 0.0) {
      if (!(o[a] >= lo && o[a] <= hi)) return none;
      continue;
    }
    const double t0 = (lo - o[a]) / d[a];
    const double t1 = (hi - o[a]) / d[a];
    // The smaller crossing is the entry whatever the sign of the direction. For a box from 0 to 10
    // and an origin at -5 with direction 1, the axis gives 5 and 15.
    enter = std::max(enter, std::min(t0, t1));
    leave = std::min(leave, std::max(t0, t1));
  }
  return {enter, leave};
}

bool MeshRayScene::occluded(const Vec3& origin, const Vec3& direction, double length,
                            double epsilon) const {
  if (!m_built) return false;
  // Both ends are trimmed so that surfaces at the end points do not block: length 1 and epsilon
  // 0.001 test from 0.001 to 0.999. These are ray parameters, so `direction` should have length 1.
  return embree::occluded(m_scene, origin, direction, static_cast<float>(epsilon),
                          static_cast<float>(length - epsilon));
}

// Probes through the point along the face normal, from 0.01 behind to 0.01 in front. A zero normal
// gives no direction and so no hit.
bool MeshRayScene::hits_near_point(const Vec3& point, const kest_Face& face) const {
  if (!m_built || is_zero(face.normal)) return false;
  const Vec3& n = face.normal;
  // Only a triangle of the face or its partner can answer yes: none near the ray, no cast.
  if (face_far_from_segment(face.id, point - kSurfaceTolerance * n, point + kSurfaceTolerance * n) &&
      (face.partner == -1 ||
       face_far_from_segment(face.partner, point - kSurfaceTolerance * n, point + kSurfaceTolerance * n)))
    return false;
  const std::optional<RayHit> hit = intersect(point - kSurfaceTolerance * n, n, 0.0f,
                                              static_cast<float>(2.0 * kSurfaceTolerance));
  // The first hit decides: another face lying earlier on the probe gives false, even if the wanted
  // face follows it. A partner of -1 means none, and must not match triangles whose mapped face is
  // -1.
  return hit && (hit->face == face.id || (face.partner != -1 && hit->face == face.partner));
}

bool MeshRayScene::is_on_surface(const Vec3& point, const kest_Face& face, double gap) const {
  if (hits_near_point(point, face)) return true;
  // With a gap of 0.01 or more the exact point has to answer; shifted probes are tried for smaller
  // gaps.
  if (gap >= kSurfaceTolerance || is_zero(face.normal)) return false;
  const auto [u, v] = KestMath::perpendicular_pair(face.normal);
  // 0.01 divided by the square root of 2, so that the shift along -(u + v) is as long as the other
  // two. The three probes surround the point, and one hit is enough, which helps where the point
  // sits just off the face's border.
  const double diagonal = kSurfaceTolerance * 0.7071067811865476;
  return hits_near_point(point + kSurfaceTolerance * u, face) ||
         hits_near_point(point + kSurfaceTolerance * v, face) ||
         hits_near_point(point - diagonal * (u + v), face);
}

// Walks along the ray from hit to hit and passes each hit's face to `visit`, in order of distance.
// A face can come up more than once, and a second surface less than 0.001 behind a hit is usually
// stepped over.
template <class Visit>
void MeshRayScene::collect_hits(const Vec3& from, const Vec3& to, bool trim_end,
                                Visit&& visit) const {
  if (!m_built) return;
  const Vec3 d = to - from;
  const double length = d.length();
  // Written as a negated comparison so that a NaN length is turned away together with zero;
  // dividing by either would spoil the direction.
  if (!(length > 0.0) || !std::isfinite(length)) return;
  const Vec3 direction = d / length;
  // Trimmed, the ray stops 0.001 before `to`; otherwise it runs on past `to` without limit. A
  // trimmed length of 0.0015 gives tfar 0.0005, below the start of 0.001, so nothing is cast.
  const float tfar =
      trim_end ? static_cast<float>(length) - kPickStep : std::numeric_limits<float>::max();
  RTCRayHit r;
  float tnear = kPickStep;
  while (tnear <= tfar) {
    // The record is filled anew for every cast, because Embree has overwritten its tfar and hit
    // ids.
    embree::init_ray(r, from, direction, tnear, tfar);
    if (!embree::intersect(m_scene, r)) return;
    visit(m_triangle_map[r.hit.primID]);
    // Strictly past the hit, also where adding the step rounds back to the hit distance.
    tnear = embree::next_start_after(r.ray.tfar, kPickStep);
  }
}

// Appends to `out` without clearing it, in ray order and with repeats, including faces beyond
// `to`.
void MeshRayScene::pick_all(const Vec3& from, const Vec3& to, std::deque<int>& out) const {
  collect_hits(from, to, false, [&out](int face) { out.push_back(face); });
}

// Keeps to the stretch between the points, less the trim; the set drops repeats and the order
// along the ray.
void MeshRayScene::faces_on_segment(const Vec3& from, const Vec3& to, std::set<int>& out) const {
  collect_hits(from, to, true, [&out](int face) { out.insert(face); });
}

void require_combined_mesh_scene(const MeshRayScene& scene) {
  // An unbuilt scene passes, as its ray queries simply report no hit. A scene over the parts is
  // refused because its hits carry surface ids from the components, not positions in the combined
  // mesh's face list.
  if (!scene.is_built() || scene.uses_compact_mesh()) return;
  KestUtil::get_logger()->log_error(
      L"KestElectrics",
      L"The ray scene is built over the part meshes; the computation needs the combined mesh");
  throw std::invalid_argument("the ray scene is not built over the combined mesh");
}

}  // namespace KestElectrics

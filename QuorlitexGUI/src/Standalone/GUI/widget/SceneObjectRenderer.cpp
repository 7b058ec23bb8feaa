/*
 * Turns a session's mesh into GL buffers and draws them as surfaces, feature edges and highlights.
 * Geometry lives in slots: one per part, shared by the components placed from it, or one per
 * component when the combined mesh is used; a scene object links its component to a slot and a
 * model matrix, while colours and pick data are per component. BuildBuffers gathers edge ends on a
 * helper thread while the calling thread builds and uploads triangles, then uploads the edges and
 * assigns colours. GL calls need the function table loaded first, and the draw passes return at
 * once until a build has set `ready`. A release keeps vertex arrays and colour buffers so that a
 * rebuild of equal size can write over them.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"

#include <QMatrix4x4>
#include <QOpenGLShaderProgram>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <numeric>

#include <omp.h>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneMeshWalks.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/HelperThreads.h"

namespace quorlitex {

using namespace KestGeometry;
using KestMath::Vec3d;
using F3 = VertexArrayObject::Float3;

namespace {

// Does nothing unless the current logger is a StandaloneLog, since the cast then yields null.
void check_gl(int line) {
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
    log->check_gl_error(__FILE__, line);
}

F3 to_float(const Vec3d& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Keeps the low ten bits of the scaled value in two's complement. For example 0.5 becomes 255, and
// -0.5 becomes -255, stored as 769. The input must lie in [-1, 1]: a larger value runs past the
// signed ten-bit range and reads back as another number.
std::uint32_t pack_component(float v) {
  const auto i = static_cast<std::int32_t>(v * 511.0f);  // truncated toward zero
  return static_cast<std::uint32_t>(i) & 0x3FFu;
}

// Edge gathering: at most this many chunks per part, each of at least this many half-edges.
// It waits on memory (twins, faces across) and takes longer than the triangles beside it, so
// it gets more threads.
constexpr int kEdgeChunksMax = 16;
// The quotient is rounded down, so 40000 half-edges give 2 chunks and anything under 32768 stays
// in one.
constexpr std::size_t kHalfedgesPerEdgeChunk = 16384;
// Triangle records: at most this many chunks per part, each of at least this many faces.
constexpr int kTriangleChunksMax = 8;
// With 20000 faces the division gives 2 chunks; fewer than 16384 faces are handled as one.
constexpr std::size_t kFacesPerTriangleChunk = 8192;

// The triangle records of faces [first, last) of a part mesh (see AppendPartTriangles).
void AppendFaceTriangles(const DequeMesh& part_mesh, int shade, bool smooth, std::size_t first,
                         std::size_t last, std::vector<PositionNormalVertex>& vertices,
                         std::vector<std::int32_t>& face_ids, std::vector<int>& counts) {
  const auto add = [&vertices](const F3& p, const Vec3d& n) {
    vertices.push_back({p.x, p.y, p.z,
                        PackNormal(static_cast<float>(n.x), static_cast<float>(n.y),
                                   static_cast<float>(n.z))});
  };
  // One list serves all faces of the range; it is emptied before each face so that its storage is
  // reused.
  std::vector<std::array<int, 3>> triangles;
  for (std::size_t f = first; f < last; ++f) {
    triangles.clear();
    // Called for faces of any surface type, despite the name. A nonzero result skips the face: it
    // adds no records and its count stays at the 0 the callers put there beforehand.
    if (part_mesh.triangulate_cylinder_face(static_cast<int>(f), triangles) != 0) continue;
    const DequeFace& face = part_mesh.m_faces[f];
    // Indexed by the face's number in the whole mesh, not in the range, so chunks running side by
    // side share one vector and write disjoint elements of it.
    counts[f] = static_cast<int>(triangles.size());
    // The surface of a cylinder face, looked up once for all its corners.
    const BrepSurfaceData* cylinder =
        shade == 1 && smooth && face.surface_type == Cylinder ? part_mesh.surface_at(face.surface)
                                                               : nullptr;
    for (const auto& t : triangles) {
      const DequeVertex* corner[3];
      bool complete = true;
      for (int k = 0; k < 3; ++k) {
        corner[k] = KestUtil::element_at(part_mesh.m_vertices, t[std::size_t(k)]);
        complete = complete && corner[k] != nullptr;
      }
      // The three records are still added, because counts[f] already includes this triangle and
      // later records would no longer line up with the counts.
      if (!complete) {
        // A corner naming no vertex: the triangle is drawn collapsed at the origin.
        for (int k = 0; k < 3; ++k) add({0, 0, 0}, face.normal);
      } else if (cylinder != nullptr) {
        for (int k = 0; k < 3; ++k)
          add(to_float(corner[k]->position), KestMath::DirectionToLine(corner[k]->position, *cylinder));
      } else if (shade == 1) {
        // Reached by non-cylinder faces, by parts that are not smooth and by cylinders whose
        // surface was not found; in the last case ComputeVertexNormal falls back to the face
        // normal.
        for (int k = 0; k < 3; ++k)
          add(to_float(corner[k]->position),
              smooth ? ComputeVertexNormal(part_mesh, *corner[k], face, shade) : face.normal);
      } else {
        // Any shade other than 1 takes the normal from the triangle's own corners, so a curved
        // face made of several triangles looks faceted. The corner order decides which side the
        // normal points to.
        const Vec3d n = Vec3d::cross(corner[1]->position - corner[0]->position,
                                     corner[2]->position - corner[0]->position)
                            .normalized_or_zero();
        for (int k = 0; k < 3; ++k) add(to_float(corner[k]->position), n);
      }
      // One id per corner, to match the vertex records one for one. The id is the surface index
      // within the part, which is why components sharing the slot need their own brep_offset at
      // draw time.
      for (int k = 0; k < 3; ++k) face_ids.push_back(face.surface);
    }
  }
}

// Colour bytes are normalized, so 255 reaches the shader as 1.0.
const VertexAttributeFormat kColorFormat{3, GL_UNSIGNED_BYTE, true, true};
// The material goes through the integer attribute path, so -1 arrives as -1 and not as a fraction.
const VertexAttributeFormat kMaterialFormat{1, GL_BYTE, false, false};

}  // namespace

// Layout of GL_INT_2_10_10_10_REV: x in bits 0-9, y in 10-19, z in 20-29 and the value 1 in the
// top two bits. For (0, 0, 1) z becomes 511, and the result is 0x5FF00000.
std::uint32_t PackNormal(float x, float y, float z) {
  return pack_component(x) | (pack_component(y) << 10) | (pack_component(z) << 20) | (1u << 30);
}

// The colours set the number of records. A materials list that is shorter, or empty, is filled up
// with -1.
InterleavedVertexData<ColorVertex> BuildColorVertexData(
    const std::vector<std::array<std::uint8_t, 3>>& colors,
    const std::vector<std::int8_t>& materials) {
  InterleavedVertexData<ColorVertex> data;
  data.vertices.resize(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i) {
    data.vertices[i] = {colors[i][0], colors[i][1], colors[i][2],
                        i < materials.size() ? materials[i] : std::int8_t(-1)};
  }
  // Stride and offset within the 4-byte record: three colour bytes from 0, the material byte at 3.
  // This must stay in step with the fields of ColorVertex, and with the order of the formats
  // below.
  data.layouts = {{4, 0}, {4, 3}};
  data.formats = {kColorFormat, kMaterialFormat};
  return data;
}

// Colour components are expected in 0 to 1 and are cut down, not rounded: 0.5 gives 127.5 and is
// stored as 127. Just the low byte is kept, so a component above 1 wraps around and is not
// clamped.
ColorVertex MakeColorVertex(const Rgb& color, std::int8_t material) {
  auto byte = [](float c) {
    return static_cast<std::uint8_t>(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(c * 255.0f)) & 0xFFu);
  };
  return {byte(color.r), byte(color.g), byte(color.b), material};
}

InterleavedVertexData<ColorVertex> BuildColorVertexData(const std::vector<Rgb>& colors,
                                                        const std::vector<std::int8_t>& materials) {
  // Straight into the records, as the byte form builds them.
  InterleavedVertexData<ColorVertex> data;
  data.vertices.resize(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i)
    data.vertices[i] = MakeColorVertex(colors[i], i < materials.size() ? materials[i] : std::int8_t(-1));
  data.layouts = {{4, 0}, {4, 3}};
  data.formats = {kColorFormat, kMaterialFormat};
  return data;
}

// The positions set the number of records, and a position without a normal gets a
// default-constructed one. `pack` decides how the three components become the 32-bit value, which
// has to suit the 2_10_10_10 format declared below.
InterleavedVertexData<PositionNormalVertex> BuildPositionNormalVertexData(
    const std::vector<F3>& positions, const std::vector<Vec3d>& normals,
    std::uint32_t (*pack)(float, float, float)) {
  InterleavedVertexData<PositionNormalVertex> data;
  data.vertices.resize(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Vec3d n = i < normals.size() ? normals[i] : Vec3d();
    data.vertices[i] = {
        positions[i].x, positions[i].y, positions[i].z,
        pack(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z))};
  }
  // Each record is 16 bytes: three floats at 0 to 11, then the packed normal at 12.
  data.layouts = {{16, 0}, {16, 12}};
  data.formats = {{3, GL_FLOAT, false, true}, {4, GL_INT_2_10_10_10_REV, true, true}};
  return data;
}

// Gives the normal for drawing `vertex` as a corner of `face`. Planes and shading 0 use the face
// normal and cylinders use their surface; other surfaces average the normals of the faces of that
// same surface around the vertex. For two such faces with normals (1, 0, 0) and (0, 1, 0) the
// result is about (0.71, 0.71, 0).
Vec3d ComputeVertexNormal(const DequeMesh& mesh, const DequeVertex& vertex, const DequeFace& face,
                          int shading) {
  if (shading == 0 || face.surface_type == Plane) return face.normal;
  if (face.surface_type == Cylinder) {
    const BrepSurfaceData* s = mesh.surface_at(face.surface);
    return s != nullptr ? KestMath::DirectionToLine(vertex.position, *s) : face.normal;
  }
  const DequeHalfedge* start = vertex.halfedge;
  Vec3d sum;
  const DequeHalfedge* h = start;
  // twin->next steps to the next half-edge around the vertex. The step limit ends the walk on
  // broken links that never lead back to the start; a vertex without a half-edge skips the loop
  // and ends with the face normal.
  for (std::size_t step = 0; h != nullptr && step < mesh.m_halfedges.size() + 1; ++step) {
    if (const DequeFace* g = h->face) {
      // A plane that meets the face at less than about 18 degrees (cosine above 0.95) wins
      // outright, so that the curved surface is shaded flush with the plane it runs into.
      if (g->surface_type == Plane && Vec3d::dot(g->normal, face.normal) > 0.95) return g->normal;
      if (g->surface == face.surface) sum = sum + g->normal;
    }
    // On a border the ring cannot be closed, so the partial sum is dropped in favour of the face
    // normal.
    if (h->twin == nullptr) return face.normal;
    h = h->twin->next;
    if (h == start) break;
  }
  // A zero sum means that no face of this surface was met or that the normals cancelled out; it
  // has no direction to normalize.
  return sum.squared_length() == 0.0 ? face.normal : sum.normalized();
}

// The same rules on the combined mesh, where the surface type sits in `type` and the surface is
// looked up in the mesh's own table. A change to one overload belongs in the other too, or the two
// kinds of slots will be shaded differently.
Vec3d ComputeVertexNormal(const KestMesh& mesh, const kest_Vertex& vertex, const kest_Face& face,
                          int shading) {
  if (shading == 0 || face.type == Plane) return face.normal;
  if (face.type == Cylinder) {
    const BrepSurfaceData* s = KestUtil::element_at(mesh.m_surfaces, face.surface);
    return s != nullptr ? KestMath::DirectionToLine(vertex.position, *s) : face.normal;
  }
  const kest_Halfedge* start = vertex.halfedge;
  Vec3d sum;
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; h != nullptr && step < mesh.m_halfedges.size() + 1; ++step) {
    if (const kest_Face* g = h->face) {
      if (g->type == Plane && Vec3d::dot(g->normal, face.normal) > 0.95) return g->normal;
      if (g->surface == face.surface) sum = sum + g->normal;
    }
    if (h->twin == nullptr) return face.normal;
    h = h->twin->next;
    if (h == start) break;
  }
  return sum.squared_length() == 0.0 ? face.normal : sum.normalized();
}

// Appends to `vertices` and `face_ids` but overwrites `counts`, which ends with one triangle count
// per face, 0 for skipped faces. The result does not depend on the number of chunks.
void AppendPartTriangles(const DequeMesh& mesh, int shading, bool smooth, std::size_t chunks,
                         std::vector<PositionNormalVertex>& vertices,
                         std::vector<std::int32_t>& face_ids, std::vector<int>& counts) {
  const std::size_t faces = mesh.m_faces.size();
  // Sized before the threads start, since they write its elements and must not resize it.
  counts.assign(faces, 0);
  // No more chunks than faces, and at least one: a mesh without faces takes the single-chunk path
  // below and adds nothing.
  chunks = std::max<std::size_t>(1, std::min(chunks, faces));
  // Room for one triangle per face, as a first guess; faces with more triangles let the lists
  // grow.
  vertices.reserve(vertices.size() + 3 * faces);
  face_ids.reserve(face_ids.size() + 3 * faces);
  if (chunks == 1) {
    AppendFaceTriangles(mesh, shading, smooth, 0, faces, vertices, face_ids, counts);
    return;
  }
  // Chunk 0 appends in place, the others into lists of their own joined in chunk order.
  std::vector<std::vector<PositionNormalVertex>> more_vertices(chunks);
  std::vector<std::vector<std::int32_t>> more_ids(chunks);
  scene::side_by_side(chunks, [&](std::size_t c) {
    const auto [first, last] = scene::chunk_range(faces, chunks, c);
    if (c == 0) {
      AppendFaceTriangles(mesh, shading, smooth, first, last, vertices, face_ids, counts);
      return;
    }
    more_vertices[c].reserve(3 * (last - first));
    more_ids[c].reserve(3 * (last - first));
    AppendFaceTriangles(mesh, shading, smooth, first, last, more_vertices[c], more_ids[c], counts);
  });
  // Chunk order is face order, which keeps the records aligned with `counts`.
  for (std::size_t c = 1; c < chunks; ++c) {
    vertices.insert(vertices.end(), more_vertices[c].begin(), more_vertices[c].end());
    face_ids.insert(face_ids.end(), more_ids[c].begin(), more_ids[c].end());
  }
}

// Makes the same records as AppendPartTriangles but leaves them in one list per chunk, so that
// UploadSlotChunks can copy them straight into GL memory without joining them first. Lists already
// in `out` are emptied and keep their storage from one part to the next.
void BuildPartTriangleChunks(const DequeMesh& mesh, int shading, bool smooth, std::size_t chunks,
                             std::vector<TriangleChunk>& out, std::vector<int>& counts) {
  const std::size_t faces = mesh.m_faces.size();
  counts.assign(faces, 0);
  chunks = std::max<std::size_t>(1, std::min(chunks, faces));
  out.resize(chunks);
  scene::side_by_side(chunks, [&](std::size_t c) {
    const auto [first, last] = scene::chunk_range(faces, chunks, c);
    TriangleChunk& chunk = out[c];
    chunk.vertices.clear();
    chunk.face_ids.clear();
    chunk.vertices.reserve(3 * (last - first));
    chunk.face_ids.reserve(3 * (last - first));
    AppendFaceTriangles(mesh, shading, smooth, first, last, chunk.vertices, chunk.face_ids, counts);
  });
}

// The position in the table is the mode number, so "Face" gives 5, and a name added anywhere but
// at the end renumbers those after it. The loop bound has to follow the table's length. Unknown
// text gives 1, the mode colorMode also uses without a hook.
int ColorModeFromText(const QString& text) {
  static const char* const names[] = {
      "None",          "Default",    "Color",         "Surface Type",  "Material",
      "Face",          "Normal",     "Brep Normal",   "Brep",          "Brep Direction",
      "Brep Position", "Brep Sense", "Brep Material", "Part Material", "Volume",
      "Part",          "Assembly",   "Net",           "Neighbor",      "Triangles",
      "Ray Tracing"};
  for (int i = 0; i < 21; ++i) {
    if (text == names[i]) return i;
  }
  return 1;
}

// With both matrices present, the component's is the right-hand factor. The pointers refer to data
// owned by the session's mesh, so the objects must be rebuilt when its components or assemblies
// are replaced.
KestMath::Matrix4x4 SceneObjectRenderer::SceneObject::ModelMatrix() const {
  if (assembly_transform && component_transform) return *assembly_transform * *component_transform;
  if (component_transform) return *component_transform;
  if (assembly_transform) return *assembly_transform;
  return KestMath::Matrix4x4();
}

SceneObjectRenderer::~SceneObjectRenderer() {
  // Without a function table nothing was ever uploaded.
  if (functions_ready) ReleaseGL();
}

void SceneObjectRenderer::makeCurrent() const {
  if (hooks.make_current) hooks.make_current();
}

int SceneObjectRenderer::colorMode() const { return hooks.color_mode ? hooks.color_mode() : 1; }

// Without a Base instance the shading is 0, which gives flat triangle normals.
int SceneObjectRenderer::shading() const {
  return Base::exists() ? Base::instance()->options().getShading() : 0;
}

// The flag is set after the table is loaded; building, releasing and the destructor test it before
// they touch GL.
void SceneObjectRenderer::InitializeFunctions() {
  initializeOpenGLFunctions();
  functions_ready = true;
}

void SceneObjectRenderer::InitializeGL() {
  InitializeFunctions();
  BuildBuffers();
}

// Without a session, a function table or components it returns early and leaves `ready` as it was,
// which after ReleaseBuffers is false.
void SceneObjectRenderer::BuildBuffers() {
  if (!hooks.session || !functions_ready) return;
  const QuorlitexCore::Session& session = hooks.session->read();
  const KestMesh& mesh = session.m_model;
  if (mesh.m_components.empty()) return;
  const bool check = hooks.computational_check && hooks.computational_check();
  // Chooses the combined mesh, with one slot per component, over shared part meshes. A single
  // uninitialized part is enough to switch the whole scene. It has to be settled before the helper
  // starts, because GatherEdges reads it, and the slot count depends on it.
  uses_face_ids = (mesh.current_state() == 3 && check) ||
                  std::any_of(mesh.m_parts.begin(), mesh.m_parts.end(),
                              [](const KestPart& p) { return !p.initialized; });
  // The edge ends are gathered beside the triangles (both only read the mesh); the GL calls
  // stay on this thread, triangles first.
  const std::size_t slots = uses_face_ids ? mesh.m_components.size() : mesh.m_parts.size();
  std::future<void> edges =
      KestUtil::run_on_helper([this, &mesh, slots] { GatherEdges(mesh, slots); });
  // The helper's lambda refers to this object and to the mesh, so no path may leave the function
  // while it is still running.
  try {
    BuildTriangleBuffers(session);
  } catch (...) {
    edges.wait();  // the walk reads the mesh and writes the edge lists
    throw;
  }
  // Passes on an exception thrown by the gathering, in which case `ready` is not set; the edge
  // lists must be complete before they are uploaded.
  edges.get();
  UploadEdgeSlots(slots);
  ready = true;
  AssignColors();
}

void SceneObjectRenderer::UploadSlot(int slot, const std::vector<PositionNormalVertex>& vertices,
                                     const std::vector<std::int32_t>& faces) {
  VertexArrayObject& vao = triangle_vaos[std::size_t(slot)];
  // GetVertexCount then no longer leads the draw passes to geometry from an earlier build.
  if (vertices.empty()) {
    vao.release();  // an array kept from the last build holds that build's records
    return;
  }
  // Records of the size the slot's buffers have (a reload) are written over them: new storage
  // of that size would be fresh pages, made one fault at a time.
  const auto count = static_cast<unsigned>(vertices.size());
  // Attribute 0 keys the buffer that holds position and normal together, 4 the one with the ids.
  // If either refill fails, both are made anew below, even when the first was already written.
  if (vao.Refill(0, vertices.data(), vertices.size() * sizeof(PositionNormalVertex), count) &&
      vao.Refill(4, faces.data(), faces.size() * sizeof(std::int32_t),
                 static_cast<unsigned>(faces.size()))) {
    return;
  }
  static const std::vector<VertexAttributeLayout> layouts{{16, 0}, {16, 12}};
  static const std::vector<VertexAttributeFormat> formats{
      {3, GL_FLOAT, false, true}, {4, GL_INT_2_10_10_10_REV, true, true}};
  vao.Initialize(this);  // releases what it owned
  vao.AddRecords({0, 1}, formats, layouts, vertices.data(),
                 vertices.size() * sizeof(PositionNormalVertex), count, GL_STATIC_DRAW);
  vao.AddIntAttribute(4, faces, GL_STATIC_DRAW);
}

// Same outcome as UploadSlot for records that come in several lists. Every chunk must hold as many
// ids as vertices, since one count sizes both buffers.
void SceneObjectRenderer::UploadSlotChunks(int slot, const std::vector<TriangleChunk>& chunks) {
  std::size_t count = 0;
  for (const TriangleChunk& chunk : chunks) count += chunk.vertices.size();
  const std::size_t record_bytes = count * sizeof(PositionNormalVertex);
  const std::size_t id_bytes = count * sizeof(std::int32_t);
  VertexArrayObject& vao = triangle_vaos[std::size_t(slot)];
  // The fallback when the mapped buffers cannot be used: the chunks are joined into the scratch
  // lists and uploaded through UploadSlot.
  const auto join = [&] {
    slot_vertices.clear();
    slot_face_ids.clear();
    slot_vertices.reserve(count);
    slot_face_ids.reserve(count);
    for (const TriangleChunk& chunk : chunks) {
      slot_vertices.insert(slot_vertices.end(), chunk.vertices.begin(), chunk.vertices.end());
      slot_face_ids.insert(slot_face_ids.end(), chunk.face_ids.begin(), chunk.face_ids.end());
    }
    UploadSlot(slot, slot_vertices, slot_face_ids);
  };
  if (count == 0) {
    vao.release();
    return;
  }
  // Storage of the records' size: the slot's own when it has that size (a reload), else new.
  const auto sized = [&](int attribute, std::size_t bytes) {
    const auto found = vao.GetBuffers().find(attribute);
    return found != vao.GetBuffers().end() && found->second.bytes == bytes;
  };
  // Both buffers have to fit; if one differs, the whole array is initialized again. The null data
  // pointers below reserve storage without filling it.
  if (!sized(0, record_bytes) || !sized(4, id_bytes)) {
    static const std::vector<VertexAttributeLayout> layouts{{16, 0}, {16, 12}};
    static const std::vector<VertexAttributeFormat> formats{
        {3, GL_FLOAT, false, true}, {4, GL_INT_2_10_10_10_REV, true, true}};
    vao.Initialize(this);
    vao.AddRecords({0, 1}, formats, layouts, nullptr, record_bytes, static_cast<unsigned>(count),
                   GL_STATIC_DRAW);
    vao.AddRecords({4}, {VertexAttributeFormat{1, GL_INT, false, false}}, {{0, 0}}, nullptr,
                   id_bytes, static_cast<unsigned>(count), GL_STATIC_DRAW);
  }
  auto* records = static_cast<PositionNormalVertex*>(vao.MapForWriting(0));
  // The second buffer is mapped only if the first one was, so a failure leaves at most one mapping
  // to undo.
  auto* ids = records ? static_cast<std::int32_t*>(vao.MapForWriting(4)) : nullptr;
  if (ids) {
    // Each chunk is copied into its place by a thread of its own.
    std::vector<std::size_t> begin(chunks.size() + 1, 0);
    // Running start of each chunk: sizes 30, 12 and 6 give 0, 30, 42 and 48. The ranges do not
    // overlap, so the threads can write without locking; they touch mapped memory and make no GL
    // calls.
    for (std::size_t c = 0; c < chunks.size(); ++c) begin[c + 1] = begin[c] + chunks[c].vertices.size();
    scene::side_by_side(chunks.size(), [&](std::size_t c) {
      std::copy(chunks[c].vertices.begin(), chunks[c].vertices.end(), records + begin[c]);
      std::copy(chunks[c].face_ids.begin(), chunks[c].face_ids.end(), ids + begin[c]);
    });
  }
  // Unmapping can report that the contents were lost, and then they have to be written again. Both
  // buffers are unmapped before the fallback runs, and one that was not mapped is left alone.
  const bool records_kept = records && vao.Unmap(0);
  const bool ids_kept = ids && vao.Unmap(4);
  // A refill of the same size names the same count; new storage set it above.
  if (!records_kept || !ids_kept) join();
}

// Sets up the per-component objects and buffer names, then fills one triangle array per slot. It
// needs uses_face_ids to be settled and runs on the thread that owns the GL context.
void SceneObjectRenderer::BuildTriangleBuffers(const QuorlitexCore::Session& session) {
  const KestMesh& mesh = session.m_model;
  const std::size_t components = mesh.m_components.size();
  objects.resize(components);
  const std::size_t slots = uses_face_ids ? components : mesh.m_parts.size();
  // The slots' arrays are kept when their number stays: each upload refills or replaces its own.
  if (triangle_vaos.size() != slots) {
    triangle_vaos.clear();
    triangle_vaos = std::vector<VertexArrayObject>(slots);
  }
  face_triangle_counts.assign(slots, {});
  deleteObjectBuffers();
  // Colour buffers set aside by ReleaseBuffers are taken back along with their sizes, provided
  // that the number of components is unchanged.
  if (color_buffers.empty() && spare_color_buffers.size() == components) {
    color_buffers = std::exchange(spare_color_buffers, {});
    color_buffer_bytes = std::exchange(spare_color_buffer_bytes, {});
  }
  // Otherwise the old ones go, spare ones included, and new names are generated with a recorded
  // size of 0.
  if (color_buffers.size() != components) {
    deleteColorBuffers();
    color_buffers.assign(components, 0);
    color_buffer_bytes.assign(components, 0);
    glGenBuffers(static_cast<GLsizei>(components), color_buffers.data());
  }
  pick_buffers.assign(components, 0);
  // While this is false, DrawSurfaces feeds the shader a constant 0 in place of the pick buffer.
  has_pick_buffer.assign(components, false);
  glGenBuffers(static_cast<GLsizei>(components), pick_buffers.data());
  const int shade = shading();

  // Each vertex goes straight into its record with its packed normal.
  std::vector<PositionNormalVertex>& vertices = slot_vertices;
  // Both names refer to member scratch lists that UploadSlotChunks may overwrite in its fallback,
  // so nothing in them may be relied on after a slot has been uploaded.
  std::vector<std::int32_t>& face_ids = slot_face_ids;
  const auto add = [&vertices](const F3& p, const Vec3d& n) {
    vertices.push_back({p.x, p.y, p.z,
                        PackNormal(static_cast<float>(n.x), static_cast<float>(n.y),
                                   static_cast<float>(n.z))});
  };
  auto clear = [&] {
    vertices.clear();
    face_ids.clear();
  };
  // Combined mesh: the ids are the mesh's own face ids, hence the offset of 0. No transforms are
  // set here, and face_triangle_counts keeps an empty list for each slot.
  if (uses_face_ids) {
    for (std::size_t i = 0; i < components; ++i) {
      objects[i].mesh_slot = static_cast<int>(i);
      objects[i].brep_offset = 0;
      clear();
      for (const kest_Face* face : scene::CombinedFaces(mesh, static_cast<int>(i))) {
        for (const kest_Triangle& t : face->triangles) {
          for (int v : t) {
            const kest_Vertex* vertex = KestUtil::element_at(mesh.m_vertices, v);
            // A missing vertex is placed at the origin with the face normal, so the triangle keeps
            // its three records and the ids stay aligned.
            add(vertex ? to_float(vertex->position) : F3{0, 0, 0},
                shade == 1 && vertex ? ComputeVertexNormal(mesh, *vertex, *face, shade)
                                     : face->normal);
          }
          face_ids.insert(face_ids.end(), 3, face->id);
        }
      }
      UploadSlot(static_cast<int>(i), vertices, face_ids);
    }
  } else {
    // A large part is triangulated in chunks side by side; small ones stay on this thread.
    const std::size_t triangle_threads =
        static_cast<std::size_t>(std::clamp(omp_get_num_procs() / 2, 1, kTriangleChunksMax));
    // All components of a part are pointed at the same slot, and the part's triangles are built
    // and uploaded once however often it is placed.
    for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
      const KestPart& part = mesh.m_parts[p];
      const int slot = static_cast<int>(p);
      for (int c : part.component_indices) {
        // Indices that name no component are passed over.
        if (!KestUtil::in_range(c, components)) continue;
        const KestComponent& component = mesh.m_components[std::size_t(c)];
        SceneObject& object = objects[std::size_t(c)];
        object.mesh_slot = slot;
        if (!component.surface_ids.empty()) object.brep_offset = component.surface_ids.front();
        // A parent index outside the list means that there is no assembly matrix to apply.
        object.assembly_transform =
            KestUtil::in_range(component.parent_assembly, mesh.m_assemblies.size())
                ? &mesh.m_assemblies[std::size_t(component.parent_assembly)].transformation()
                : nullptr;
        object.component_transform = &component.transformation;
      }
      const DequeMesh& part_mesh = part.mesh;
      // Invalid and sheet parts get plain face normals under shading 1, with no averaging across
      // faces.
      const bool smooth = !mesh.IsPartInvalid(slot) && !mesh.IsSheetPart(slot);
      clear();
      // On 8 processors up to 4 threads are allowed: a part with 20000 faces gives 2 chunks, while
      // 5000 faces divide to 0 and are raised to 1.
      const std::size_t chunks = std::clamp<std::size_t>(
          part_mesh.m_faces.size() / kFacesPerTriangleChunk, 1, triangle_threads);
      if (chunks == 1) {
        AppendPartTriangles(part_mesh, shade, smooth, 1, vertices, face_ids, face_triangle_counts[p]);
        UploadSlot(slot, vertices, face_ids);
        continue;
      }
      BuildPartTriangleChunks(part_mesh, shade, smooth, chunks, triangle_chunks,
                              face_triangle_counts[p]);
      UploadSlotChunks(slot, triangle_chunks);
    }
  }

  // No first content: the colour assignment that ends every build gives each colour buffer
  // its storage and colours before anything is drawn.
  const auto layout = BuildColorVertexData(std::vector<std::array<std::uint8_t, 3>>{},
                                           std::vector<std::int8_t>{});
  color_buffer_layouts = layout.layouts;
  color_buffer_formats = layout.formats;
}

// Runs on the helper thread beside the triangle build. It therefore makes no GL calls and writes
// just edge_chunks and edge_slot_chunks, which the main thread leaves alone until it has waited
// for the result.
void SceneObjectRenderer::GatherEdges(const KestMesh& mesh, std::size_t slots) {
  // Slot s owns the lists from entry s up to entry s + 1. Parts walked in 1, 3 and 1 chunks give
  // 0, 1, 4, 5.
  edge_slot_chunks.assign(1, 0);
  if (uses_face_ids) {
    const auto by_component = scene::HalfedgesByComponent(mesh);
    // The table grows but does not shrink, so that its lists keep their storage; those beyond the
    // last recorded chunk are leftovers and must not be read.
    if (edge_chunks.size() < slots) edge_chunks.resize(slots);
    for (std::size_t i = 0; i < slots; ++i) {
      std::vector<F3>& positions = edge_chunks[i];
      positions.clear();
      if (i < by_component.size()) {
        for (int id : by_component[i]) {
          const kest_Halfedge& h = mesh.m_halfedges[std::size_t(id)];
          if (!scene::IsCombinedFeatureEdge(h)) continue;
          // A half-edge ends where the next one begins, so the two origins are the ends of one
          // line.
          positions.push_back(to_float(h.origin->position));
          positions.push_back(to_float(h.next->origin->position));
        }
      }
      edge_slot_chunks.push_back(i + 1);
    }
    return;
  }
  // A large part is walked in chunks side by side; small ones stay on this thread.
  const std::size_t threads =
      static_cast<std::size_t>(std::clamp(omp_get_num_procs() - 1, 1, kEdgeChunksMax));
  std::size_t used = 0;
  for (std::size_t p = 0; p < slots; ++p) {
    const DequeMesh& part_mesh = mesh.m_parts[p].mesh;
    // With 8 processors, 7 threads are allowed: a part of 40000 half-edges is walked in 2 chunks,
    // one of 10000 in 1.
    const std::size_t chunks =
        std::clamp<std::size_t>(part_mesh.m_halfedges.size() / kHalfedgesPerEdgeChunk, 1, threads);
    scene::GatherPartEdgeEndChunks(part_mesh, chunks, edge_chunks, used);
    used += chunks;
    edge_slot_chunks.push_back(used);
  }
}

// Must follow the end of GatherEdges, on the thread with the GL context. Each slot is emptied,
// written over or given new storage, depending on how many ends were gathered and what it already
// holds.
void SceneObjectRenderer::UploadEdgeSlots(std::size_t slots) {
  // The arrays are kept while their number stays: a slot whose ends keep their size (a reload)
  // is written over, so that no new storage is made.
  if (edge_vaos.size() != slots) {
    edge_vaos.clear();
    edge_vaos = std::vector<VertexArrayObject>(slots);
  }
  for (std::size_t slot = 0; slot < slots; ++slot) {
    VertexArrayObject& vao = edge_vaos[slot];
    // No range was recorded for this slot, so an array from an earlier build must not stay
    // drawable.
    if (slot + 1 >= edge_slot_chunks.size()) {
      vao.release();
      continue;
    }
    const std::size_t first = edge_slot_chunks[slot];
    const std::size_t last = edge_slot_chunks[slot + 1];
    std::vector<std::size_t> begin(last - first + 1, 0);
    // Start of each list within the slot: lists of 4, 6 and 2 ends give 0, 4, 10 and 12, the last
    // being the total.
    for (std::size_t c = first; c < last; ++c) begin[c - first + 1] = begin[c - first] + edge_chunks[c].size();
    const std::size_t count = begin.back();
    if (count == 0) {
      vao.release();
      continue;
    }
    const std::size_t bytes = count * sizeof(F3);
    const auto found = vao.GetBuffers().find(0);
    const bool sized = found != vao.GetBuffers().end() && found->second.bytes == bytes;
    // Replaces the slot's array. With a null pointer the storage is reserved but left unfilled, to
    // be written through a mapping.
    const auto make = [&](const void* data) {
      vao.Initialize(this);
      vao.AddRecords({0}, {VertexAttributeFormat{3, GL_FLOAT, false, true}}, {{0, 0}}, data, bytes,
                     static_cast<unsigned>(count), GL_STATIC_DRAW);
    };
    if (last - first == 1) {
      // One list: uploaded as it stands.
      if (!sized || !vao.Refill(0, edge_chunks[first].data(), bytes, static_cast<unsigned>(count)))
        make(edge_chunks[first].data());
      continue;
    }
    if (!sized) make(nullptr);
    // Each list is copied into its place by a thread of its own.
    if (auto* mapped = static_cast<F3*>(vao.MapForWriting(0))) {
      scene::side_by_side(last - first, [&](std::size_t c) {
        const std::vector<F3>& ends = edge_chunks[first + c];
        std::copy(ends.begin(), ends.end(), mapped + begin[c]);
      });
      // Done if the contents survived the unmapping. If they did not, or if the mapping failed,
      // the lists are joined below and uploaded in one piece.
      if (vao.Unmap(0)) continue;
    }
    edge_positions.clear();
    edge_positions.reserve(count);
    for (std::size_t c = first; c < last; ++c)
      edge_positions.insert(edge_positions.end(), edge_chunks[c].begin(), edge_chunks[c].end());
    make(edge_positions.data());
  }
}

// Frees the pick buffers alone. has_pick_buffer is not touched, so the callers reset it
// themselves.
void SceneObjectRenderer::deleteObjectBuffers() {
  if (pick_buffers.empty()) return;
  glDeleteBuffers(static_cast<GLsizei>(pick_buffers.size()), pick_buffers.data());
  pick_buffers.clear();
}

// Frees the buffers in use and those set aside, and clears the size lists with them so that names
// and sizes stay paired.
void SceneObjectRenderer::deleteColorBuffers() {
  if (!color_buffers.empty())
    glDeleteBuffers(static_cast<GLsizei>(color_buffers.size()), color_buffers.data());
  if (!spare_color_buffers.empty())
    glDeleteBuffers(static_cast<GLsizei>(spare_color_buffers.size()), spare_color_buffers.data());
  color_buffers.clear();
  color_buffer_bytes.clear();
  spare_color_buffers.clear();
  spare_color_buffer_bytes.clear();
}

// A buffer name of 0 means that this highlight was not yet drawn by index in that pass, so there
// is nothing to delete.
void SceneObjectRenderer::freeHighlights() {
  for (HighlightRecord& r : highlights) {
    if (r.triangle_buffer) glDeleteBuffers(1, &r.triangle_buffer);
    if (r.edge_buffer) glDeleteBuffers(1, &r.edge_buffer);
  }
  highlights.clear();
  highlights.shrink_to_fit();
  highlight_active = false;
}

// Drops the scene's state but leaves the triangle and edge arrays in place, which is what lets the
// next build refill them. Without a function table the GL part is skipped.
void SceneObjectRenderer::ReleaseBuffers() {
  ready = false;
  uses_face_ids = false;
  objects.clear();
  objects.shrink_to_fit();
  if (functions_ready) {
    freeHighlights();
    deleteObjectBuffers();
    // The colour buffers are set aside for the next build (the spare ones of an earlier
    // release go).
    if (!color_buffers.empty()) {
      if (!spare_color_buffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(spare_color_buffers.size()), spare_color_buffers.data());
      // The exchange empties the active list, and that is how BuildTriangleBuffers recognizes that
      // the spare buffers may be taken back.
      spare_color_buffers = std::exchange(color_buffers, {});
      spare_color_buffer_bytes = std::exchange(color_buffer_bytes, {});
    }
  }
  pick_buffers.shrink_to_fit();
  color_buffers.shrink_to_fit();
  has_pick_buffer.clear();
  has_pick_buffer.shrink_to_fit();
}

// The context comes first, because both the release and the build make GL calls.
void SceneObjectRenderer::Rebuild() {
  makeCurrent();
  ReleaseBuffers();
  BuildBuffers();
}

// Reads the whole buffer back from GL, so the context must be current. An empty buffer gives an
// empty result, as a mapping of length zero is an error; if the mapping fails, the returned bytes
// are zeros.
std::vector<std::uint8_t> SceneObjectRenderer::ReadBuffer(GLuint buffer) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  GLint size = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
  if (size > 0) {
    const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, size, GL_MAP_READ_BIT);
    if (mapped) std::memcpy(bytes.data(), mapped, bytes.size());
    glUnmapBuffer(GL_ARRAY_BUFFER);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return bytes;
}

// --- draw passes ---

namespace {

QMatrix4x4 to_qmatrix(const KestMath::Matrix4x4& m) {
  float values[16];
  for (std::size_t i = 0; i < 16; ++i) values[i] = static_cast<float>(m[i]);
  return QMatrix4x4(values);  // row-major
}

// A component beyond the end of the visibility list counts as visible, and in transparent_in as
// opaque, so it is drawn in the opaque pass.
bool visible_in(const QuorlitexCore::VisibilityState& state, int c) {
  return !KestUtil::in_range(c, state.components.size()) ||
         state.components[std::size_t(c)].visible;
}

bool transparent_in(const QuorlitexCore::VisibilityState& state, int c) {
  return KestUtil::in_range(c, state.components.size()) &&
         state.components[std::size_t(c)].transparent;
}

}  // namespace

// Goes by visibility and transparency alone and does not apply the hide-assigned filter of the
// draw passes.
bool SceneObjectRenderer::HasTransparentObjects() const {
  if (!ready || !hooks.session) return false;
  const QuorlitexCore::Session& session = hooks.session->read();
  const auto& state = session.m_session_view.get_visibility_state();
  for (std::size_t c = 0; c < objects.size(); ++c) {
    if (visible_in(state, int(c)) && transparent_in(state, int(c))) return true;
  }
  return false;
}

// Decides whether a component is drawn. Normally that is its visibility; with the filter on, in
// mesh state 2, it is whether its part still has tag -1 and the component is not excluded. Hidden
// components of that kind are then drawn too, but are highlighted only if visible.
bool SceneObjectRenderer::passesFilter(const QuorlitexCore::Session& session, int c,
                                       bool highlight) const {
  const KestMesh& mesh = session.m_model;
  const auto& state = session.m_session_view.get_visibility_state();
  const bool filter =
      mesh.current_state() == 2 && hooks.hide_assigned_parts && hooks.hide_assigned_parts();
  if (filter) {
    const KestPart* part = scene::PartOf(mesh, c);
    const bool undefined = !mesh.is_component_excluded(c) && part != nullptr && part->tag == -1;
    return undefined && (!highlight || visible_in(state, c));
  }
  return visible_in(state, c);
}

// Groups components by slot so that a shared vertex array is bound once per pass. The stable sort
// keeps ascending component order within a slot: slots 1, 0, 1 give the order 1, 0, 2.
std::vector<int> SceneObjectRenderer::drawOrder() const {
  std::vector<int> order(objects.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return objects[std::size_t(a)].mesh_slot < objects[std::size_t(b)].mesh_slot;
  });
  return order;
}

// Mode 0 draws the opaque components, mode 2 the transparent ones and any other mode both. While
// the hide-assigned filter is on, transparency is not looked at, and modes 0 and 2 draw the same
// components.
void SceneObjectRenderer::DrawSurfaces(QOpenGLShaderProgram& program, int mode) {
  if (!ready || !hooks.session) return;
  check_gl(__LINE__);
  const QuorlitexCore::Session& session = hooks.session->read();
  const auto& state = session.m_session_view.get_visibility_state();
  const bool filter = session.m_model.current_state() == 2 && hooks.hide_assigned_parts &&
                      hooks.hide_assigned_parts();
  program.setUniformValue("useColors", 0);
  if (hooks.enable_selection_button)
    hooks.enable_selection_button(!(hooks.tool_active && hooks.tool_active()));
  int bound = -1;
  // The first number counts vertex array bindings, the second draw calls; three components sharing
  // one slot give 1 and 3.
  last_surface_draws = {0, 0};
  for (int c : drawOrder()) {
    if (!passesFilter(session, c, false)) continue;
    if (!filter && (mode == 0 || mode == 2) && transparent_in(state, c) != (mode == 2)) continue;
    const SceneObject& object = objects[std::size_t(c)];
    program.setUniformValue("model", to_qmatrix(object.ModelMatrix()));
    program.setUniformValue("virtual_net_state", 0);
    program.setUniformValue("virtual_net_index", -1);
    program.setUniformValue("stencilComponent",
                            hooks.is_stencil_component && hooks.is_stencil_component(c) ? 1 : 0);
    program.setUniformValue("globalBrepOffset", object.brep_offset);
    // An object without a usable slot is skipped, as is an empty array below.
    if (!KestUtil::in_range(object.mesh_slot, triangle_vaos.size())) continue;
    const VertexArrayObject& vao = triangle_vaos[std::size_t(object.mesh_slot)];
    if (!vao.HasBuffers() || vao.GetVertexCount() == 0) continue;
    if (bound != object.mesh_slot) {
      glBindVertexArray(vao.GetName());
      bound = object.mesh_slot;
      ++last_surface_draws.first;
    }
    ++last_surface_draws.second;
    // The colour attributes are part of the vertex array's state. Components sharing a slot would
    // show the colours of the one drawn before them if the pointers were not set again for each,
    // even when the array itself stays bound.
    glBindBuffer(GL_ARRAY_BUFFER, color_buffers[std::size_t(c)]);
    for (int i = 0; i < 2; ++i) {
      const GLuint location = i == 0 ? 3 : 5;
      const VertexAttributeFormat& f = color_buffer_formats[std::size_t(i)];
      const VertexAttributeLayout& l = color_buffer_layouts[std::size_t(i)];
      glEnableVertexAttribArray(location);
      const auto* offset = reinterpret_cast<const void*>(l.offset);
      if (f.floating)
        glVertexAttribPointer(location, f.components, f.type, f.normalized ? GL_TRUE : GL_FALSE,
                              l.stride, offset);
      else
        glVertexAttribIPointer(location, f.components, f.type, l.stride, offset);
    }
    if (has_pick_buffer[std::size_t(c)]) {
      glBindBuffer(GL_ARRAY_BUFFER, pick_buffers[std::size_t(c)]);
      glEnableVertexAttribArray(6);
      glVertexAttribIPointer(6, 1, GL_BYTE, 0, nullptr);
    } else {
      // The enable flag also stays with the shared array, so it has to be switched off here in
      // case the previous component had a pick buffer. The shader then reads the constant 0.
      glDisableVertexAttribArray(6);
      glVertexAttribI4i(6, 0, 0, 0, 0);
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vao.GetVertexCount()));
  }
  glBindVertexArray(0);
  // Uniforms outlive the pass, so these two are put back to 0 for whatever the program draws next.
  program.setUniformValue("globalBrepOffset", 0);
  program.setUniformValue("stencilComponent", 0);
  check_gl(__LINE__);
}

// Draws the feature edges with the same filter, order and binding scheme as the surfaces, but
// without sorting out transparent components.
void SceneObjectRenderer::DrawEdges(QOpenGLShaderProgram& program) {
  if (!ready || !hooks.session) return;
  const QuorlitexCore::Session& session = hooks.session->read();
  program.setUniformValue("useColors", 0);
  int bound = -1;
  for (int c : drawOrder()) {
    if (!passesFilter(session, c, false)) continue;
    const SceneObject& object = objects[std::size_t(c)];
    program.setUniformValue("model", to_qmatrix(object.ModelMatrix()));
    program.setUniformValue("stencilComponent",
                            hooks.is_stencil_component && hooks.is_stencil_component(c) ? 1 : 0);
    if (!KestUtil::in_range(object.mesh_slot, edge_vaos.size())) continue;
    const VertexArrayObject& vao = edge_vaos[std::size_t(object.mesh_slot)];
    if (!vao.HasBuffers() || vao.GetVertexCount() == 0) continue;
    if (bound != object.mesh_slot) {
      glBindVertexArray(vao.GetName());
      bound = object.mesh_slot;
    }
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vao.GetVertexCount()));
  }
  glBindVertexArray(0);
  check_gl(__LINE__);
}

// Draws the highlighted parts of the scene again, as lines with `outline` and as triangles
// without. The index lists refer to the vertices of the slot's array, so they fit only the build
// they were made for.
void SceneObjectRenderer::DrawHighlight(QOpenGLShaderProgram& program, bool outline) {
  if (!ready || !highlight_active || !hooks.session) return;
  const QuorlitexCore::Session& session = hooks.session->read();
  for (HighlightRecord& r : highlights) {
    const int c = r.object;
    if (!KestUtil::in_range(c, objects.size()) || !passesFilter(session, c, true)) continue;
    const SceneObject& object = objects[std::size_t(c)];
    program.setUniformValue("stencilComponent",
                            hooks.is_stencil_component && hooks.is_stencil_component(c) ? 1 : 0);
    program.setUniformValue("model", to_qmatrix(object.ModelMatrix()));
    const auto& vaos = outline ? edge_vaos : triangle_vaos;
    if (!KestUtil::in_range(object.mesh_slot, vaos.size())) continue;
    const VertexArrayObject& vao = vaos[std::size_t(object.mesh_slot)];
    if (!vao.HasBuffers() || vao.GetVertexCount() == 0) continue;
    const GLenum primitive = outline ? GL_LINES : GL_TRIANGLES;
    glBindVertexArray(vao.GetName());
    // A record for the whole object needs no index list and reuses the slot's full array.
    if (r.entire_object) {
      glDrawArrays(primitive, 0, static_cast<GLsizei>(vao.GetVertexCount()));
    } else {
      // Index lists live in element buffers: the core profile has no client-side indices.
      std::vector<std::uint32_t>& indices = outline ? r.edge_indices : r.triangle_indices;
      GLuint& buffer = outline ? r.edge_buffer : r.triangle_buffer;
      if (!indices.empty()) {
        // The indices are uploaded on the first draw and reused afterwards. A list changed later
        // has no effect until its buffer is deleted and the name is back at 0.
        if (buffer == 0) {
          glGenBuffers(1, &buffer);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
          glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                       static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                       indices.data(), GL_STATIC_DRAW);
        } else {
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        }
        glDrawElements(primitive, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        // The element buffer binding belongs to the vertex array that is still bound here, so this
        // keeps the shared array from holding on to a highlight's buffer.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      }
    }
    glBindVertexArray(0);
  }
  program.setUniformValue("stencilComponent", 0);
  check_gl(__LINE__);
}

}  // namespace quorlitex

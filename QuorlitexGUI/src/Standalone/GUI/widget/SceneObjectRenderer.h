#pragma once
// The GPU copy of the session geometry that the 3D view draws: per mesh slot (a part, or a
// component in the computational display) a triangle list and a feature-edge line list; per
// scene object (a component) its placement, a colour buffer and a pick-state buffer; the
// highlight records of the selection; and the passes that draw them.
//
// The view draws through the virtual hooks (Draw, DrawPolygonOutlines, DrawHighlighted);
// test doubles of the view override them.

#include <QOpenGLExtraFunctions>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "foundation/math/Matrix.h"

class QOpenGLShaderProgram;
class QString;

namespace KestGeometry {
class KestMesh;
class DequeMesh;
struct DequeVertex;
struct DequeFace;
struct kest_Vertex;
struct kest_Face;
}  // namespace KestGeometry

namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore {
class ActiveSession;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

// Id -> highlight code (as the selection's highlight maps hold it).
using HighlightMap = std::map<int, std::int8_t>;

using VertexAttributeFormat = VertexArrayObject::Layout;
using VertexAttributeLayout = VertexArrayObject::Pointer;

// One vertex buffer before upload: the records and, per attribute, its layout and format.
template <class Record>
struct InterleavedVertexData {
  std::vector<Record> vertices;
  std::vector<VertexAttributeLayout> layouts;
  std::vector<VertexAttributeFormat> formats;
};

struct ColorVertex {
  std::uint8_t r, g, b;
  std::int8_t material;
};
struct PositionNormalVertex {
  float x, y, z;
  std::uint32_t normal;  // 2_10_10_10
};

// Colour with float channels (not range checked: the byte conversion keeps the low 8 bits).
struct Rgb {
  float r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// x, y, z times 511 truncated into bits 0-9, 10-19, 20-29; w = 1 in bits 30-31.
std::uint32_t PackNormal(float x, float y, float z);
// Colours as bytes (copied) or as floats in [0, 1] (times 255, truncated, low 8 bits).
InterleavedVertexData<ColorVertex> BuildColorVertexData(
    const std::vector<std::array<std::uint8_t, 3>>& colors,
    const std::vector<std::int8_t>& materials);
InterleavedVertexData<ColorVertex> BuildColorVertexData(const std::vector<Rgb>& colors,
                                                        const std::vector<std::int8_t>& materials);
// One record of the float form above.
ColorVertex MakeColorVertex(const Rgb& color, std::int8_t material);
InterleavedVertexData<PositionNormalVertex> BuildPositionNormalVertexData(
    const std::vector<VertexArrayObject::Float3>& positions,
    const std::vector<KestMath::Vec3d>& normals,
    std::uint32_t (*pack)(float, float, float) = &PackNormal);

// Appends the triangle records of a part mesh, three per triangle in face order, with the
// surface position of each record's face, and sets counts to each face's triangle count (a
// face that is not triangulated keeps 0). `smooth` lets shading 1 give smooth normals. The
// faces are walked in `chunks` ranges side by side and joined in order: any chunk count gives
// the same lists.
void AppendPartTriangles(const KestGeometry::DequeMesh& mesh, int shading, bool smooth,
                         std::size_t chunks, std::vector<PositionNormalVertex>& vertices,
                         std::vector<std::int32_t>& face_ids, std::vector<int>& counts);

// The triangle records and face ids of one range of a part's faces.
struct TriangleChunk {
  std::vector<PositionNormalVertex> vertices;
  std::vector<std::int32_t> face_ids;
};
// The same records as AppendPartTriangles, walked in `chunks` ranges side by side, each range's
// into its own element of `out` (resized to the chunk count, the lists cleared but keeping their
// storage): joined in order they are the lists of the single pass.
void BuildPartTriangleChunks(const KestGeometry::DequeMesh& mesh, int shading, bool smooth,
                             std::size_t chunks, std::vector<TriangleChunk>& out,
                             std::vector<int>& counts);

// Normal at a vertex of a face; shading 0 gives the face's stored normal.
KestMath::Vec3d ComputeVertexNormal(const KestGeometry::DequeMesh& mesh,
                                    const KestGeometry::DequeVertex& vertex,
                                    const KestGeometry::DequeFace& face, int shading);
KestMath::Vec3d ComputeVertexNormal(const KestGeometry::KestMesh& mesh,
                                    const KestGeometry::kest_Vertex& vertex,
                                    const KestGeometry::kest_Face& face, int shading);

// Colour mode of the 3D view by its menu text; any other text gives 1 ("Default").
int ColorModeFromText(const QString& text);

class SceneObjectRenderer : protected QOpenGLExtraFunctions {
 public:
  // What the renderer reads from the rest of the program; empty functions read as false,
  // colour mode 1, highlight on, no-ops.
  struct Hooks {
    const QuorlitexCore::ActiveSession* session = nullptr;
    std::function<void()> make_current;         // the 3D view's context
    std::function<int()> color_mode;            // the 3D view's colour mode
    std::function<bool()> highlight_enabled;    // the highlight tool button
    std::function<bool()> computational_check;  // "checkComputationalGeometry"
    std::function<bool()> hide_assigned_parts;  // "hideAssignedParts"
    std::function<void()> update_view;          // the selection's view update
    // Selection mode and items for the highlight; none: no selection.
    std::function<std::pair<int, const std::set<int>*>()> selection;
    std::function<bool(int)> is_stencil_component;
    // Enables the selection tool button (false while a virtual-net or distance tool runs).
    std::function<void(bool)> enable_selection_button;
    std::function<bool()> tool_active;
  };

  struct SceneObject {
    int pick_state = -1;
    int mesh_slot = -1;
    int brep_offset = 0;
    const KestMath::Matrix4x4* assembly_transform = nullptr;
    const KestMath::Matrix4x4* component_transform = nullptr;
    // The product of the present transformations (component first); identity without any.
    KestMath::Matrix4x4 ModelMatrix() const;
  };

  struct HighlightRecord {
    int object = -1;
    bool entire_object = false;
    std::set<int> faces;
    std::set<int> edges;
    std::vector<std::uint32_t> triangle_indices;
    std::vector<std::uint32_t> edge_indices;
    // Element buffers of the two lists, made at the first draw.
    GLuint triangle_buffer = 0;
    GLuint edge_buffer = 0;
  };

  SceneObjectRenderer() = default;
  SceneObjectRenderer(const SceneObjectRenderer&) = delete;
  SceneObjectRenderer& operator=(const SceneObjectRenderer&) = delete;
  virtual ~SceneObjectRenderer();

  void SetHooks(Hooks h) { hooks = std::move(h); }
  Hooks& GetHooks() { return hooks; }

  // --- buffers ---
  void InitializeFunctions();
  void InitializeGL();
  // Every buffer, the colour buffers kept for the next build too (the context goes).
  void ReleaseGL() {
    ReleaseBuffers();
    deleteColorBuffers();
  }
  void BuildBuffers();
  void ReleaseBuffers();
  bool UsesFaceIds() const { return uses_face_ids; }
  bool HasHighlight() const { return highlight_active; }

  // --- colours, picking and highlight ---
  void AssignColors();
  void AssignColorsForSelection(int color_mode, const std::set<int>& objects);
  // Part display: codes per component and per global surface; a code for a whole object
  // wins. Ids outside the mesh's tables are skipped. The context must be current.
  void UpdatePickBuffers(const HighlightMap& object_codes, const HighlightMap& surface_codes,
                         const KestGeometry::KestMesh& mesh);
  // Computational display: codes per component and per combined-mesh face.
  void UpdatePickBuffersByFace(const HighlightMap& object_codes, const HighlightMap& face_codes,
                               const KestGeometry::KestMesh& mesh);
  // Highlight records of the selection (read through the hooks); none while not ready.
  void UpdateHighlight();
  void Rebuild();
  // The highlight codes of a selection, uploaded into the pick buffers, then the records.
  void UpdateSelectionHighlight(int mode, const std::set<int>& items,
                                const std::set<int>& source_nets, const std::set<int>& target_nets,
                                const std::vector<KestElectrics::ElectricNet>& nets,
                                const QuorlitexCore::Session& session, int color_mode);

  // The same for the page of the main tab widget that is current: the nets are those of the
  // domain that the page's session-view selection names; without one no net is highlighted.
  void UpdateSelectionHighlightForPage(int mode, const std::set<int>& items,
                                       const std::set<int>& source_nets,
                                       const std::set<int>& target_nets,
                                       const QuorlitexCore::Session& session, int page,
                                       int color_mode);
  // The net list of the domain named by the session-view selection of a page ("Meta Data" and
  // "Electric Nets": the domain selection, "Analysis": the workflow selection, "Results": the
  // configuration selection); null on other pages and when it names no domain.
  static const std::vector<KestElectrics::ElectricNet>* PageNets(
      const QuorlitexCore::Session& session, int page);

  // --- draw passes ---
  // transparency mode: 0 opaque objects, 2 transparent ones, other values every visible one.
  void DrawSurfaces(QOpenGLShaderProgram& program, int mode);
  void DrawEdges(QOpenGLShaderProgram& program);
  void DrawHighlight(QOpenGLShaderProgram& program, bool outline);

  // --- the 3D view's hooks ---
  virtual bool IsReady() const { return ready; }
  virtual bool HasTransparentObjects() const;
  virtual void Draw(QOpenGLShaderProgram& program, int filter) { DrawSurfaces(program, filter); }
  virtual void DrawPolygonOutlines(QOpenGLShaderProgram& program) { DrawEdges(program); }
  virtual bool HasHighlightedObjects() const { return highlight_active; }
  // Stage 0 fills the highlighted surfaces, stage 1 draws their outline.
  virtual void DrawHighlighted(QOpenGLShaderProgram& program, int stage) {
    DrawHighlight(program, stage == 1);
  }

  // --- read access for tests and tools ---
  const std::vector<VertexArrayObject>& TriangleArrays() const { return triangle_vaos; }
  const std::vector<VertexArrayObject>& EdgeArrays() const { return edge_vaos; }
  const std::vector<std::vector<int>>& FaceTriangleCounts() const { return face_triangle_counts; }
  const std::vector<SceneObject>& Objects() const { return objects; }
  const std::vector<HighlightRecord>& Highlights() const { return highlights; }
  const std::vector<GLuint>& ColorBuffers() const { return color_buffers; }
  const std::vector<GLuint>& PickBuffers() const { return pick_buffers; }
  const std::vector<bool>& HasPickBuffer() const { return has_pick_buffer; }
  // Uploads skipped by UpdatePickBuffers / ...ByFace since construction (unchanged state).
  int SkippedPickUploads() const { return skipped_pick_uploads; }
  // Vertex array bindings and objects drawn by the last DrawSurfaces.
  std::pair<int, int> LastSurfaceDraws() const { return last_surface_draws; }
  // Bytes of an array buffer read back (the context must be current).
  std::vector<std::uint8_t> ReadBuffer(GLuint buffer);

 private:
  struct FaceColor {
    Rgb color;
    std::int8_t material;
  };

  void makeCurrent() const;
  int colorMode() const;
  int shading() const;
  void BuildTriangleBuffers(const QuorlitexCore::Session& session);
  // Fills edge_chunks and edge_slot_chunks from the mesh and uses_face_ids alone (no GL, no
  // other member), so that it can run beside BuildTriangleBuffers.
  void GatherEdges(const KestGeometry::KestMesh& mesh, std::size_t slots);
  void UploadEdgeSlots(std::size_t slots);
  void UploadSlot(int slot, const std::vector<PositionNormalVertex>& vertices,
                  const std::vector<std::int32_t>& faces);
  // Uploads the chunks' records and face ids, in chunk order, as one slot: copied straight
  // into the slot's buffers side by side, else joined and uploaded as UploadSlot does.
  void UploadSlotChunks(int slot, const std::vector<TriangleChunk>& chunks);
  // Where the colour records of an object of parts go: `place(count)` gives room for its
  // `count` records, or null for `out`.
  using ColorPlace = std::function<ColorVertex*(std::size_t count)>;
  // The colour records of one object, one per vertex of its slot, into `out` (replaced), or,
  // for an object of parts, into the room `place` gives; true when they went there.
  bool ComputeObjectColors(const QuorlitexCore::Session& session, int object, int mode,
                           int& face_counter, int& triangle_counter, std::vector<ColorVertex>& out,
                           const ColorPlace& place = {});
  void UploadColors(int object, const std::vector<ColorVertex>& colors);
  // The object's colour buffer sized for `count` records (kept when it has that size) and
  // mapped for writing; null when the object draws nothing or the buffer cannot be mapped.
  ColorVertex* MapColorBuffer(int object, std::size_t count);
  // False when the mapped records were lost and must be uploaded again.
  bool UnmapColorBuffer(int object);
  void UploadPick(int object, int state, const std::vector<std::uint8_t>& bytes);
  // Uploads each object's pick codes: its code from `object_codes` over the whole object, else,
  // when it has parts in `by_object`, the bytes `fill_parts` writes for its slot and vertex
  // count; a state the buffer already holds (but for parts) is skipped.
  void UploadPickCodes(
      const HighlightMap& object_codes, const std::vector<HighlightMap>& by_object,
      const std::function<void(std::size_t object, int slot, std::size_t n,
                               std::vector<std::uint8_t>& bytes)>& fill_parts);
  void UpdateHighlight(int mode, const std::set<int>& items);
  bool passesFilter(const QuorlitexCore::Session& session, int object, bool highlight) const;
  std::vector<int> drawOrder() const;
  void freeHighlights();
  void deleteObjectBuffers();
  void deleteColorBuffers();

  Hooks hooks;
  std::vector<VertexArrayObject> triangle_vaos;
  std::vector<VertexArrayObject> edge_vaos;
  std::vector<std::vector<int>> face_triangle_counts;
  std::vector<bool> has_pick_buffer;
  std::vector<GLuint> pick_buffers;
  std::vector<GLuint> color_buffers;
  // The bytes of each colour buffer's storage. The buffers are kept while the number of
  // objects stays, and a release (the reset before a load) sets them aside for the next
  // build, so that a reload writes over storage that exists.
  std::vector<std::size_t> color_buffer_bytes;
  std::vector<GLuint> spare_color_buffers;
  std::vector<std::size_t> spare_color_buffer_bytes;
  std::vector<VertexAttributeLayout> color_buffer_layouts;
  std::vector<VertexAttributeFormat> color_buffer_formats;
  bool ready = false;
  bool uses_face_ids = false;
  std::vector<SceneObject> objects;
  bool highlight_active = false;
  std::vector<HighlightRecord> highlights;
  bool functions_ready = false;
  int skipped_pick_uploads = 0;
  std::pair<int, int> last_surface_draws;
  // The vertex records and face ids of the slot being uploaded (in chunks for a large part), the
  // edge ends of all slots and the colour records of the object being coloured: kept from build
  // to build, so that a reload fills memory that is already mapped. Slot k's edge ends are the
  // lists edge_chunks[edge_slot_chunks[k] .. edge_slot_chunks[k + 1]) in order; edge_positions
  // joins them where a buffer cannot be written in place.
  std::vector<PositionNormalVertex> slot_vertices;
  std::vector<std::int32_t> slot_face_ids;
  std::vector<TriangleChunk> triangle_chunks;
  std::vector<std::vector<VertexArrayObject::Float3>> edge_chunks;
  std::vector<std::size_t> edge_slot_chunks;
  std::vector<VertexArrayObject::Float3> edge_positions;
  std::vector<ColorVertex> object_colors;
};

}  // namespace quorlitex

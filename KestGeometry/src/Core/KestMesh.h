#pragma once
// The whole geometry of a session: the parts with their editable meshes, the assembly tree,
// the placed components and the combined compact half-edge mesh that the engines read.
//
// The core, the engines and the session files work on the members directly.
//
// Declarations are grouped by topic; each topic keeps to its own section so that the
// sections can grow independently. Definitions live in one source file per topic.

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/CancelFlag.h"
#include "KestGeometry/src/Core/CompactMesh.h"
#include "KestGeometry/src/Core/KestMeshRecords.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/DequeMesh/Elements/PointerlessRecords.h"
#include "KestGeometry/src/DequeMesh/Elements/SpecialElectricEdge.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {

// Sets of mesh elements that go together with a removal.
struct AssemblyRemovalClosure {
  std::set<int> assemblies;
  std::set<int> parts;
  std::set<int> components;
};

struct ComponentRemovalClosure {
  std::set<int> assemblies;
  std::set<int> parts;
};

struct PartRemovalClosure {
  std::set<int> assemblies;
  std::set<int> components;
};

class KestMesh {
 public:
  // Eye position, unit view direction, unit right and unit up vector.
  using Frame = std::array<Vec3, 4>;

  // ---------------------------------------------------------------------------------------
  // Data. Field order is the declared order of the model.
  std::string m_name;  // taken from the first assembly imported into an empty mesh
  std::vector<kest_Vertex> m_vertices;
  std::vector<kest_Face> m_faces;
  std::vector<kest_Halfedge> m_halfedges;
  std::vector<BrepSurfaceData> m_surfaces;
  RelatedPrimitivesMap<kest_Halfedge> m_related_halfedges;  // half-edge id -> coincident
  RelatedPrimitivesMap<kest_Vertex> m_related_vertices;     // vertex id -> coincident
  // Face id -> start half-edges of the face's inner loops (faces with their flag set).
  RelatedPrimitivesMap<kest_Halfedge> m_related_halfedges_2;
  std::vector<EdgeFan> m_edge_fans;
  std::set<SpecialElectricEdge> m_special_electric_edges;
  std::vector<KestAssembly> m_assemblies;
  std::vector<KestComponent> m_components;
  std::deque<KestPart> m_parts;                          // appending keeps existing parts in place
  std::map<int, PointerlessState3Mesh> m_state3_meshes;  // by an import's root assembly
  bool m_frame_valid = false;                            // keep flag of the default view frame
  Frame m_frame;
  std::set<int> m_excluded_components;  // left out of drawing, bounding box and export
  std::vector<std::pair<int, int>> m_cemented_components;
  std::set<int> m_invalid_parts;  // repair or validation failed
  std::set<int> m_sheet_parts;    // reported as sheet parts by the repair
  // Global surface index -> (component index, surface index within the part).
  std::vector<std::pair<int, int>> m_global_surfaces;
  int m_current_state = -1;  // -1 new, 0 initialised, 2 parts validated, 3 combined ready
  int m_format_version_a = -1;
  int m_format_version_b = -1;
  KestMath::BoundingBox m_bounding_box;  // union of the non-excluded component boxes
  std::vector<LegacyVisibilityRecord> m_legacy_visibility_records;
  int m_format_version = -1;

  // ---------------------------------------------------------------------------------------
  // --- construction, copy, move and swap ---
  // An empty mesh in state -1 with all three format values set to `format_version`.
  explicit KestMesh(int format_version);
  // Deep copy: every pointer of the copy points into the copy.
  KestMesh(const KestMesh& other);
  // An empty mesh (format -1) swapped with `other`.
  KestMesh(KestMesh&& other) noexcept;
  KestMesh& operator=(const KestMesh& other);
  KestMesh& operator=(KestMesh&& other) noexcept;
  ~KestMesh() = default;
  void swap(KestMesh& other) noexcept;
  // --- end of construction, copy, move and swap ---

  // ---------------------------------------------------------------------------------------
  // --- state and membership queries ---
  int current_state() const { return m_current_state; }
  bool is_component_excluded(int component) const {
    return m_excluded_components.count(component) != 0;
  }
  bool IsPartInvalid(int part) const { return m_invalid_parts.count(part) != 0; }
  bool IsSheetPart(int part) const { return m_sheet_parts.count(part) != 0; }
  // True when every component of the part is excluded, and for a part without components.
  bool are_all_part_components_excluded(int part) const;
  // Assemblies whose components all lie in `components` (those without components too).
  std::set<int> assemblies_within_components(const std::set<int>& components) const;
  // --- end of state and membership queries ---

  // ---------------------------------------------------------------------------------------
  // --- index lists, assembly sets and bounding boxes ---
  void reset_part_index_lists();
  void append_assemblies_from_nodes(const std::vector<AssemblyNode>& nodes);
  void ensure_root_assembly(const std::string& name);
  void apply_surface_attributes();
  void recompute_bounding_box();
  // Box of the component's part mesh in world coordinates.
  KestMath::BoundingBox component_bounding_box(int component) const;
  KestMath::BoundingBox global_surfaces_bounding_box(const std::set<int>& global_surfaces) const;
  AssemblyRemovalClosure assemblies_removal_closure(const std::set<int>& assemblies) const;
  ComponentRemovalClosure components_removal_closure(const std::set<int>& components) const;
  PartRemovalClosure parts_removal_closure(const std::set<int>& parts) const;
  const KestMath::BoundingBox& bounding_box() const { return m_bounding_box; }
  KestMath::BoundingBox& bounding_box_mutable() { return m_bounding_box; }
  const std::vector<LegacyVisibilityRecord>& legacy_visibility_records() const {
    return m_legacy_visibility_records;
  }
  std::vector<LegacyVisibilityRecord>& legacy_visibility_records_mutable() {
    return m_legacy_visibility_records;
  }
  // The fan at `index`; null for -1 and for any index that names no fan.
  const EdgeFan* edge_fan(int index) const;
  // Default view frame from the bounding box; an unforced update keeps a kept frame.
  void update_frame(bool force);
  // World transformation of a component: its assembly's, then its own.
  KestMath::Transformation component_world_transformation(int component) const;
  // --- end of index lists, assembly sets and bounding boxes ---

  // ---------------------------------------------------------------------------------------
  // --- compact mesh upkeep, edge fans and names ---
  // False when cancelled, and when the compact mesh is broken or an edge gathers more
  // half-edges than a fan can hold.
  bool group_edge_fans(CancelFlag cancel);
  // group_edge_fans; on failure no fan at all is left.
  void rebuild_edge_fans(CancelFlag cancel);
  void refresh_bounds_and_edge_fans(CancelFlag cancel);
  void clear_compact_mesh();
  // Back to state 2 without the compact mesh; false when there is nothing to drop.
  bool drop_compact_mesh();
  // Moves a point on the edge of `h` onto the curved surface the edge belongs to.
  void snap_point_to_edge_surface(Vec3& point, const kest_Halfedge& h) const;
  void make_names_unique();
  void set_current_state(int state) { m_current_state = state; }
  void set_format_version_a(int value) { m_format_version_a = value; }
  void set_format_version_b(int value) { m_format_version_b = value; }
  // --- end of compact mesh upkeep, edge fans and names ---

  // ---------------------------------------------------------------------------------------
  // --- compact face triangulation ---
  // Fresh triangle lists for every face in state above 2. A face whose triangulation fails
  // keeps the triangles it had and is reported on "TriangulationWarnings"; returns the
  // indices of those faces (empty when all succeeded or nothing was done).
  std::vector<int> retriangulate_faces();
  // A face whose triangulation failed, with the result that failed it.
  struct FailedTriangulation {
    int face = 0;
    int result = 0;
  };
  // retriangulate_faces without its log lines: the failed faces in face order, for
  // report_failed_triangulations, which gives the lines and the indices retriangulate_faces
  // gives. Only reads the faces' loops and vertices and writes their triangle lists. A cancel
  // seen between runs of faces stops it with nothing returned, some faces done: running it
  // again ends as one whole run does. `threads` caps the threads taking part (0: one per
  // processor); the outcome does not depend on it.
  std::optional<std::vector<FailedTriangulation>> retriangulate_faces_unreported(
      CancelFlag cancel = nullptr, std::size_t threads = 0);
  std::vector<int> report_failed_triangulations(const std::vector<FailedTriangulation>& failed) const;
  // Triangles of kest_Vertex ids, counter-clockwise about the face normal: 0 triangulated,
  // 1 every attempt failed, 2 the face could not be loaded (also for an index that names no
  // face). The output is empty unless the result is 0.
  int triangulate_compact_face(int face_index, std::vector<kest_Triangle>& triangles) const;
  // --- end of compact face triangulation ---

  // ---------------------------------------------------------------------------------------
  // --- assembly import ---
  // Imports an assembly: parts and components created, repaired and validated, assembly
  // tree and bookkeeping rebuilt, state 2. 0 done, -1 cancelled, else the failing step's code.
  int add_assembly(CancelFlag cancel, const CAD_Assembly& assembly, bool prefer_body_names,
                   bool allow_old_repair, bool new_repair_first);
  // Appends the assemblies of an import that found `parts_before` parts and
  // `components_before` components; a broken or mismatching node tree gives one root.
  void build_assembly_hierarchy(const CAD_Assembly& assembly, int parts_before,
                                int components_before);
  // --- end of assembly import ---

  // ---------------------------------------------------------------------------------------
  // --- mesh state machine ---
  // Parts and components of the assembly created (state 0): 0 done, 10010 no single parts,
  // -1 cancelled.
  int init_state_0(CancelFlag cancel, const CAD_Assembly& assembly, bool prefer_body_names);
  // Repairs and validates the parts of the import with root `import_root` (state 0 to 2);
  // parts that fail every allowed attempt become invalid. 0 done or already in state 2.
  int from_0_to_2(CancelFlag cancel, bool use_older_repair, bool use_newer_repair,
                  int import_root);
  // Part state 0 to 1 with the newer or the older repair: 0 repaired, -1 otherwise.
  int do_from_0_to_1(CancelFlag cancel, int part_index, bool newer_repair);
  // Part state 1 to 2: 0 validated; a compact-face code, -987654321 or -1 otherwise.
  int do_from_1_to_2(int part_index, CancelFlag cancel = nullptr);
  // A mesh whose parts a loader filled brought from state -1 to 2 (assemblies from `nodes`
  // or one root named after `source`); in another state the mesh is emptied and -1 returned.
  int initialize_from(CancelFlag cancel, const KestMesh& source,
                      const std::vector<AssemblyNode>* nodes);
  // --- end of mesh state machine ---

  // ---------------------------------------------------------------------------------------
  // --- combined mesh build ---
  // Every usable part placed per component into one editable mesh with the stored board
  // meshes, contacts between touching bodies imprinted, the result checked and converted
  // into the compact mesh (state 3). A contact conflict rebuilds and tries again (a bounded
  // number of times) when `retry_on_conflict` is set. 0 done; 50800, 50900 or 51001 from the
  // clean-up and conversion; -1 otherwise. A failed build leaves the state at 2 at most.
  int build_combined_mesh(CancelFlag cancel, bool retry_on_conflict);
  // --- end of combined mesh build ---

  // ---------------------------------------------------------------------------------------
  // --- removal of elements and part records ---
  // Removes the given components, parts and assemblies (closed sets of valid indices) and
  // renumbers every index the mesh keeps, surface nets through `net_map` (old net -> new net
  // or -1). False, after one Info line on "KestGeometry", at the first reference that would
  // map to -1; the mesh is then left unchanged.
  bool validate_mappings(const std::set<int>& components, const std::set<int>& parts,
                         const std::set<int>& assemblies, const std::vector<int>& net_map);
  // Appends a part (id = its position) and one component placing it under `import_root`.
  KestPart& add_part_with_component(const std::string& part_name, int tag, KestPartType type,
                                    int import_root, const KestMath::Transformation& transformation,
                                    const Vec3& aux_vector,
                                    std::optional<std::string>&& component_name);
  // Takes the last part and the last component off; both lists must not be empty.
  void remove_last_part();
  // --- end of removal of elements and part records ---

  // ---------------------------------------------------------------------------------------
  // --- mesh merging ---
  void merge_mesh(CancelFlag cancel, const KestMesh& other, int net_offset);
  // --- end of mesh merging ---

  // ---------------------------------------------------------------------------------------
  // --- part reports, special parts and body names ---
  // Logs on "KestGeometry" which parts of the imports from `first_assembly` on failed their
  // pre-processing (a warning listing them, or one summary line from 100 on) and, from 100
  // on, how many hold no solid geometry. A set cancel flag stops the listing at once.
  void report_unprocessed_parts(CancelFlag cancel, int first_assembly) const;
  // report_unprocessed_parts, then the bounding box, surface attributes and unique names.
  void finalize_parts(CancelFlag cancel, int first_assembly);
  // Pre-processes every usable part as the combined build does and drops the working copies:
  // parts that fail are logged, marked invalid and their components excluded; then every
  // invalid part is reported. The int is reserved (callers pass 0). False when cancelled or
  // a part's profile check failed.
  bool preprocess_parts(CancelFlag cancel, int reserved);
  // After a load: preprocess_parts, recompute_bounding_box, then every surface and face of a
  // part's own mesh is linked to that part again. The int is passed on to preprocess_parts.
  void refresh_after_load(CancelFlag cancel, int reserved);
  // False for an empty body name and for the generic names CAD exporters give bodies:
  // "PartBody" or the single part's name followed by "_body", then only decimal digits.
  static bool is_meaningful_body_name(const std::string& body_name,
                                      const std::string& single_part_name);
  // --- end of part reports, special parts and body names ---
};

inline void swap(KestMesh& a, KestMesh& b) noexcept { a.swap(b); }

}  // namespace KestGeometry

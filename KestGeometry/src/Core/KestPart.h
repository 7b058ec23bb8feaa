#pragma once
// One part (solid body) of the session mesh: its records, its editable mesh, the repair
// record of that mesh and the source geometry the mesh is built from.

#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/CancelFlag.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

// Plane surfaces at one vertex that share a normal (the normal of the first).
struct PlaneGroup {
  Vec3 normal;
  std::vector<int> planes;
};

class KestPart {
 public:
  int id = -1;           // position in the mesh's parts
  int import_root = -1;  // root assembly of the import that created the part
  KestPartType type = KestPartType::Default;
  int tag = -1;  // the body's tag, else its part's
  std::string name;
  bool initialized = false;  // the part mesh was built from its source
  std::vector<PartAttribute> attributes;
  std::vector<int> component_indices;  // components that place this part
  DequeMesh mesh;
  MeshDoctor doctor;
  PartSourceMesh source;

  // --- construction and copy ---
  KestPart() = default;
  // Deep copies; the copy's repair record works on the copy's mesh.
  KestPart(const KestPart& other);
  KestPart& operator=(const KestPart& other);
  KestPart(KestPart&& other) noexcept;
  KestPart& operator=(KestPart&& other) noexcept;
  ~KestPart() = default;
  // --- end of construction and copy ---

  // --- part record and part types ---
  // Offsets applied when the parts of another session element are inserted into a mesh.
  struct IndexOffsets {
    int assembly = 0;   // added to import_root
    int part = 0;       // added to the part id
    int component = 0;  // added to component indices (-1 stays)
    int net = 0;        // added to surface nets that name a net (>= 0)
  };

  // Screw, Spring or Convex.
  bool is_special_part() const;
  // The same test: the parts that get replacement geometry before the combined mesh.
  bool has_replaceable_geometry() const;
  // Types 5..9.
  bool is_ecad_or_ecad_component() const;
  // Types 5, 7, 8 and 9.
  bool is_ecad() const;
  // m_state of the part mesh: -1 new, 0 initialised, 1 repaired, 2 final.
  int current_state() const { return mesh.m_state; }
  // Every face is reached from face 0 across edges (outer and inner loops; deleted faces
  // count like live ones). True without faces and for special parts. Missing twins and
  // loops that do not close are not crossed.
  bool is_single_connected_body() const;
  // A new part made from `other` with its indices shifted; the mesh is copied with
  // DequeMesh::assign_copy, its surfaces and faces take the new part id, the repair record is
  // fresh and the source geometry empty.
  static KestPart KestPart_offset_copy(const KestPart& other, const IndexOffsets& offsets);
  // --- end of part record and part types ---

  // --- part mesh build and repair ---
  // Points the repair record at the mesh, takes `given` as the part's source (unless it is
  // the source already), marks the part initialised and builds the mesh from `given`.
  // m_initialized of the mesh.
  bool initialize_mesh(const PartSourceMesh& given);
  // Rebuilds the mesh from the part's own source after a reset of the repair record.
  // 0 when the mesh is initialised afterwards, else -1.
  int reinitialize_mesh();
  // Moves every plane along its normal onto the mean signed distance of its face-loop
  // vertices when that exceeds 0.001; faces and vertices stay.
  void sixify_planar_surfaces();
  // Repairs the mesh from state 0 to 1 with the repair record. 0 repaired or not in state 0;
  // otherwise a failure code (the state stays 0). A surface named a third time by the
  // repair ends the retries with the repair's code; a set cancel flag ends them with -1.
  int repair_body(CancelFlag cancel = nullptr);
  // Notes a surface the repair gave up on: the first time in the suspect set, the second in
  // the rejected set. False the third time (already rejected).
  bool record_surface_failure(int surface);
  // --- end of part mesh build and repair ---

  // --- final validation (state 1 to 2) ---
  // Builds the final part mesh: surfaces made edge-connected and single-described, planes
  // cleaned and partitioned into simple loops, cylinders optimised, the structure checked.
  // 0 done (state 2) or not in state 1; otherwise a failure code (the state stays 1).
  int build_compact_faces();
  // Faces at a vertex where parallel planes meet offset by more than 1e-5 go to free-form
  // surfaces, except those of the plane with the largest box.
  void detach_stacked_plane_faces();
  std::vector<PlaneGroup> plane_groups_at_vertex(const DequeVertex& vertex) const;
  std::set<int> minor_plane_ids(const PlaneGroup& group) const;
  // Curved surfaces absorb equal neighbours and split into one surface per connected group.
  void merge_and_split_curved_surfaces();
  void grow_surface_region(DequeFace& seed, std::set<int>& faces, std::set<int>& source_ids);
  // Every surface whose faces fall apart gets one surface per edge-connected group.
  void split_disconnected_surfaces();
  // Non-planar surfaces whose vertices all lie on one plane within 1e-10 become planes.
  void planarize_flat_surfaces();
  // Centroid and unit normal of the surface's faces; false when an edge is too short.
  bool fit_plane(const BrepSurfaceData& surface, std::set<int>& vertices, Vec3& centroid,
                 Vec3& normal) const;
  // Cylinder faces without an edge along the axis whose longest edge borders another surface
  // (or no surface) go to free-form surfaces.
  void detach_off_axis_cylinder_faces();
  // --- end of final validation (state 1 to 2) ---

  // --- special parts ---
  // Fills `working` (the part's pre-processed mesh) with the replacement geometry of a screw,
  // spring or convex part; when none can be built, with a copy of the part's own mesh (a
  // screw or spring logs a warning). Other types leave `working` unchanged.
  void build_special_geometry(DequeMesh& working) const;
  // --- end of special parts ---

 private:
  // Points the repair record at this part's mesh when it was pointed at a mesh at all.
  void adopt_doctor();
};

}  // namespace KestGeometry

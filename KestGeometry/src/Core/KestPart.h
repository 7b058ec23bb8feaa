#pragma once
// One part (solid body) of the session mesh: its records, its editable mesh, the repair
// record of that mesh and the source geometry the mesh is built from.

#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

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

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
  // --- end of part record and part types ---

  // --- repair ---
  // --- end of repair ---

  // --- final validation ---
  // --- end of final validation ---

  // --- special parts ---
  // --- end of special parts ---

 private:
  // Points the repair record at this part's mesh when it was pointed at a mesh at all.
  void adopt_doctor();
};

}  // namespace KestGeometry

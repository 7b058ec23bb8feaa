#pragma once
// Placing elements appended to the mesh (an assembly, a mesh or a board that replaces a
// component, a part or an assembly) where the replaced element sits in the assembly tree.
// Board-data counts and the per-placement copies are in KestECAD/src/Board/AppendedElements.h.

#include <cstdint>
#include <set>
#include <vector>

#include "foundation/math/Matrix.h"

namespace KestGeometry {

class KestMesh;

// Sizes of the mesh's and its board data's element vectors; also a set of index offsets.
struct MeshElementCounts {
  std::uint64_t assemblies = 0;
  std::uint64_t parts = 0;
  std::uint64_t components = 0;
  std::uint64_t nets = 0;
  std::uint64_t drills = 0;
  std::uint64_t layers = 0;

  friend bool operator==(const MeshElementCounts&, const MeshElementCounts&) = default;
};

// Where an element hangs in the tree: the one assembly holding it as a direct child (-1 for
// none or several) and the assemblies whose component sets hold it.
struct ParentLink {
  int parent = -1;
  std::set<int> ancestors;
};

// Index ranges [begin, end).
struct IndexRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Over the first n assemblies.
ParentLink find_component_parent(const KestMesh& mesh, std::uint64_t n, int component);
// Assemblies whose smallest part belongs to an import of `assembly` are skipped; an assembly
// without components has no parent.
ParentLink find_assembly_parent(const KestMesh& mesh, std::uint64_t n, int assembly);

// Without a parent nothing changes; otherwise the root assemblies of the range become children
// of the parent and the ancestors take the part and component ranges over.
void link_appended_assemblies(KestMesh& mesh, IndexRange assemblies, IndexRange parts,
                              IndexRange components, const ParentLink& link);

// transformation of the assembly = m x transformation of the assembly.
void premultiply_assembly_transformation(KestMesh& mesh, int assembly,
                                         const KestMath::Transformation& m);

// The world placement of a component: its assembly's transformation x its own.
KestMath::Transformation component_placement(const KestMesh& mesh, int component);

// The assemblies appended since `before` placed at the component (or assembly) and linked in
// at its place.
void place_appended_at_component(KestMesh& mesh, int component, const MeshElementCounts& before);
void place_appended_at_assembly(KestMesh& mesh, int assembly, const MeshElementCounts& before);

// Copy j of the appended elements (copy 0 the appended elements themselves) placed at the
// j-th component of the list and linked in at its place.
void place_copies_at_instances(KestMesh& mesh, const std::vector<int>& components,
                               const MeshElementCounts& before, const MeshElementCounts& delta);

// Appends copies of the parts, components, assemblies and state meshes of [from, to), their
// indices moved by the offsets (sources are read by index, never the new copies).
void duplicate_appended_mesh_elements(KestMesh& mesh, const MeshElementCounts& from,
                                      const MeshElementCounts& to,
                                      const MeshElementCounts& offsets);

}  // namespace KestGeometry

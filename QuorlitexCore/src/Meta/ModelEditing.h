#pragma once
// The model edits behind adding and replacing: merging meshes, inserting an assembly,
// removing elements with their renumbering and placing added content where a replaced
// element was; and the combined mesh build of the meta apply. The product implementation
// does all of them through the geometry library.

#include <memory>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/AppendedPlacement.h"
#include "KestGeometry/src/Core/CancelFlag.h"

namespace KestGeometry {
class KestMesh;
class CAD_Assembly;
}  // namespace KestGeometry

namespace QuorlitexCore {
class Session;
}

namespace QuorlitexCore::Meta {

struct AssemblyElement {
  enum class Kind : unsigned char { Component = 0, Part = 1, Assembly = 2 };
  Kind kind = Kind::Component;
  int index = 0;
};

// The element counts of the model and its board data before the content of a replacement was
// added.
using ReplacementExtents = KestGeometry::MeshElementCounts;

class ModelEditing {
 public:
  virtual ~ModelEditing() = default;
  // 0 when finished.
  virtual int merge_mesh(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel,
                         const KestGeometry::KestMesh& other, int net_offset) = 0;
  // 0 on success, -1 cancelled, another code on failure.
  virtual int add_assembly(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel,
                           const KestGeometry::CAD_Assembly& assembly, bool prefer_body_names) = 0;
  // False when a remapped index is invalid.
  virtual bool remove_elements(KestGeometry::KestMesh& mesh, const std::set<int>& components,
                               const std::set<int>& parts, const std::set<int>& assemblies,
                               const std::vector<int>& net_renumbering) = 0;
  // Whether place_replacement can be done at all; checked before a replacement changes anything.
  virtual bool can_place_replacement() const = 0;
  virtual bool place_replacement(Session& session, AssemblyElement element,
                                 const ReplacementExtents& before) = 0;
  // The combined mesh of every placed part, state 2 to 3: 0 done, another code when failed
  // or cancelled.
  virtual int build_combined_mesh(KestGeometry::KestMesh& mesh,
                                  KestGeometry::CancelFlag cancel) = 0;
};

// The model operations as the geometry library offers them.
std::unique_ptr<ModelEditing> make_model_editing();

}  // namespace QuorlitexCore::Meta

#pragma once
// The imprint of copper sheet faces and contact faces into the horizontal faces of one side
// of a layer interface, over a planar face builder of that side's surface.

#include <set>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include "KestGeometry/src/Planar/PlanarFaceBuilder.h"

namespace KestECAD {

class InterfaceImprint {
 public:
  // side 0: the upper part's bottom faces, 1: the lower part's top faces. Over an empty face
  // set the builder keeps side 1 and material value 0.
  InterfaceImprint(KestGeometry::DequeMesh& mesh, const std::set<int>& face_ids, int material,
                   int side);

  // Largest box first; -1 at the first failure.
  int imprint_face_map(const SheetMap& sheets);
  // In list order; false at the first failure.
  bool imprint_face_list(const std::vector<FaceWithBox>& faces);
  // Splits the side's faces along the face on the other side of the record's face; 0 or -1.
  int imprint_face(const FaceWithBox& record);
  // Hole loops go back into their faces.
  void finish();

  const KestGeometry::PlanarFaceBuilder& builder() const { return m_builder; }
  bool list_mode() const { return m_list_mode; }

 private:
  KestGeometry::DequeMesh* m_mesh;
  KestGeometry::PlanarFaceBuilder m_builder;
  bool m_list_mode = false;
};

}  // namespace KestECAD

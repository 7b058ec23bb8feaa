#pragma once
// Material class of every face, half-edge and vertex of the combined compact mesh, which
// the creepage computation uses to pick the requirement of a path. A larger value
// dominates where elements meet.

#include <vector>

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

struct PrimitiveMaterialClasses {
  static constexpr int kNone = -1;        // conductive or without material
  static constexpr int kBoardInner = 0;   // board face lying on another board face
  static constexpr int kBoardOuter = 1;   // outer board face or board component face
  static constexpr int kFirstCtiClass = 2;  // 2 + CtiClass

  explicit PrimitiveMaterialClasses(const KestGeometry::KestMesh& mesh);

  std::vector<int> faces;
  std::vector<int> halfedges;
  std::vector<int> vertices;
};

}  // namespace KestElectrics

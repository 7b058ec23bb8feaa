#pragma once
// Side walls that close a layer sheet into a prism: the bottom loops are lowered by the layer
// thickness and a quad joins every bottom edge to the top edge it was twinned with.

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;

// False when merging the equal planar side faces of a loop does not come round; a kind-2
// source tag outside the kind-2 tables throws std::out_of_range.
bool build_side_walls(DequeMesh& mesh, DequeFace* bottom, const KestECAD::BoardLayerRecord& layer,
                      const KestECAD::PolygonOperator::AttributeMap* attributes,
                      const KestECAD::SideWallTables& tables);

}  // namespace KestGeometry

#pragma once
// The slot-selection diagnostic's copy of one distribution: the mesh and entities it refers
// to, a deep copy of every graph record, and three selection fields that start at 0.

#include <cstdint>

#include "electrics/src/Clearance/ClearanceGraph.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class ClearanceConfigAdapter;

struct ClearanceDebugSnapshot {
  const KestGeometry::KestMesh* mesh = nullptr;
  const ClearanceConfigAdapter* entities = nullptr;
  ClearanceGraph graph;
  std::int32_t selectedNode = 0;
  std::int32_t selectedConductor = 0;
  std::int32_t selectedEntry = 0;
};

}  // namespace KestElectrics

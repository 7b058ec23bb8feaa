#pragma once
// Distance-factor classes of the mesh elements for the creepage engine: board inner 0, board
// outer 1, material groups I..IIIb as 2..5, none for conductive faces.

#include "electrics/src/Creepage/Engine/CreepageParameters.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

// A face with an attribute of 0 or less has no class; a board face (part kind 5) is inner
// when it touches another board face through its partner, else outer; a component body
// (part kind 6) is outer; any other face takes its CTI group + 2. A face and its partner share
// the larger class; a half-edge takes the larger class of its face and its twin's face, all
// half-edges of an edge fan the largest of the fan, a vertex the largest of its half-edges.
FactorClasses compute_material_codes(const KestGeometry::KestMesh& mesh);

}  // namespace KestElectrics

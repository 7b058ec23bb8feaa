/*
 * Answers every request to load a component with false, leaving the mesh unchanged.
 */
#include "KestECAD/src/Board/PrecomputedComponent.h"

namespace KestECAD {

bool load_precomputed_component(KestGeometry::KestMesh&, const std::wstring&, bool) { return false; }

}  // namespace KestECAD

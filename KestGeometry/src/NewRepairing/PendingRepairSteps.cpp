// Repair steps whose algorithms are not built yet: vertex merging, consolidation, the
// overfolded-triangle pass, stitching, hole filling and loop matching. Until they are, each
// one changes nothing and answers "failed" or "nothing done", so that the module repair can
// never end in success without them (a run stops at the consolidation with its failure
// code). Replace each body when its step is built.

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

bool MeshRepairContext::merge_vertices(int, int, bool) { return false; }

bool MeshRepairContext::Consolidate() { return false; }

std::int32_t MeshRemoveOverfoldedTriangles::run(MeshRepairContext&) { return 0; }

bool BoundaryLoopRepairStiching::close_loop(BoundaryLoop&) { return false; }

bool BoundaryLoopRepairStiching::accepts_loop(BoundaryLoop&) { return false; }

bool BoundaryLoopRepairStiching::repair_loop(MeshRepairContext&, BoundaryLoop&) { return false; }

bool BoundaryLoopRepairHoleFilling::repair_loop(MeshRepairContext&, BoundaryLoop&) { return false; }

int BoundaryLoopMatcher::process_loops(MeshRepairContext&, std::vector<BoundaryLoop>&) { return 0; }

}  // namespace KestGeometry

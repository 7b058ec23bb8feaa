#pragma once
// The module repair pipeline behind MeshRepair::kestPart_repair_body: its per-call state and
// the set of modules it runs.

#include <functional>
#include <memory>
#include <vector>

#include "KestGeometry/src/NewRepairing/BoundaryLoops.h"
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

// State of one repair run; lives on the pipeline's stack and must not be moved (the loop
// records point at its context).
struct RepairPipelineState {
  explicit RepairPipelineState(DequeMesh& mesh_) : mesh(mesh_), repair_mesh(mesh_) {}
  RepairPipelineState(const RepairPipelineState&) = delete;
  RepairPipelineState& operator=(const RepairPipelineState&) = delete;

  // Recomputes the open chains and the closed loops (sorted by size, fewest entries first,
  // equal sizes in the order found), colours the loops' half-edges red and all others grey.
  void update_boundary_loops();
  void ensure_loops() {
    if (!loops_valid) update_boundary_loops();
  }
  // Runs one element module; a positive count marks the loops stale. Returns the count.
  std::int32_t run_module(IMeshRepairModule& module);
  // Consolidates; on success the loops are recomputed at once.
  bool consolidate(const std::function<bool(MeshRepairContext&)>& consolidation);
  // The context's display colours into the mesh.
  void copy_colors_to_mesh();

  DequeMesh& mesh;
  MeshRepairContext repair_mesh;
  bool loops_valid = false;
  std::vector<BoundaryLoop> loops;
  std::vector<std::vector<int>> open_chains;  // half-edge ids
};

// The modules the pipeline runs, each made fresh for its call, and the consolidation it uses.
struct RepairPipelineModules {
  std::function<std::unique_ptr<IMeshRepairModule>()> wrong_twins;
  std::function<std::unique_ptr<IMeshRepairModule>(bool merge_close_vertices)> degenerated_edges;
  std::function<std::unique_ptr<IMeshRepairModule>()> degenerated_faces;
  std::function<std::unique_ptr<IMeshRepairModule>()> detached_triangles;
  std::function<std::unique_ptr<IMeshRepairModule>()> overfolded_triangles;
  std::function<std::unique_ptr<IBoundaryLoopsRepairModul>()> stitching;
  std::function<std::unique_ptr<IBoundaryLoopsRepairModul>()> matcher;
  std::function<std::unique_ptr<IBoundaryLoopsRepairModul>()> hole_filling;
  std::function<bool(MeshRepairContext&)> consolidate;

  // The modules of this system's repair.
  static RepairPipelineModules standard();
};

// The pipeline with the given modules; kestPart_repair_body runs it with the standard ones.
int run_module_repair(DequeMesh& mesh, const RepairPipelineModules& modules);

}  // namespace KestGeometry

/*
 * Repairs a triangle mesh in fixed stages and marks it with state 1 when the last check passes. A
 * pipeline state holds the repair context, the closed boundary loops and the open chains; the
 * loops are analysed anew after a consolidation that reports success and marked stale when a
 * module reports changes. The order matters: open chains are removed first, then degenerate parts,
 * then loops are stitched, joined and filled, and overfolded triangles are treated last, on a mesh
 * that has no boundary left. Each stage that fails ends the run with its own negative code.
 */
#include "KestGeometry/src/NewRepairing/MeshRepair.h"

#include <algorithm>
#include <exception>
#include <string>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/NewRepairing/RepairPipeline.h"
#include "KestGeometry/src/NewRepairing/TriangleMeshValidator.h"
#include "foundation/logging/ScopedTrace.h"

namespace KestGeometry {

namespace {

constexpr MeshRepairContext::Color kRed{1.0f, 0.0f, 0.0f};

// Each byte of the text becomes one wide character.
std::wstring widen_bytes(const char* text) {
  std::wstring wide;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9.
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  return wide;
}

// The stitching minimum is back at 0 however the pipeline leaves.
struct StitchingMinimumReset {
  StitchingMinimumReset() = default;
  StitchingMinimumReset(const StitchingMinimumReset&) = delete;
  StitchingMinimumReset& operator=(const StitchingMinimumReset&) = delete;
  ~StitchingMinimumReset() { stitching_min_loop_size = 0; }
};

// Face normals from their loops. A loop that does not close within the half-edge count keeps
// its old normal; the validity check then rejects a live face on it.
void update_face_normals(DequeMesh& mesh) {
  // A loop cannot have more steps than there are half-edges, so this cap ends the walk on damaged
  // links.
  const std::size_t cap = mesh.m_halfedges.size();
  for (DequeFace& face : mesh.m_faces) {
    if (face.first == nullptr) continue;
    const WalkEnd end =
        walk_loop(face.first, cap, [](const DequeHalfedge& h) { return h.origin != nullptr; });
    if (end == WalkEnd::Closed) face.update_normal();
  }
}

}  // namespace

// Rebuilds loops, open chains and half-edge colours from the present mesh. The loops hold pointers
// into m_halfedges, so they must be rebuilt once consolidation has changed the mesh.
void RepairPipelineState::update_boundary_loops() {
  BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
  open_chains = std::move(analysis.open_chains);

  loops.clear();
  loops.reserve(analysis.closed_loops.size());
  for (std::size_t k = 0; k < analysis.closed_loops.size(); ++k) {
    std::vector<DequeHalfedge*> halfedges;
    halfedges.reserve(analysis.closed_loops[k].size());
    for (int id : analysis.closed_loops[k]) {
      halfedges.push_back(&mesh.m_halfedges[static_cast<std::size_t>(id)]);
    }
    // The loop keeps its number from the analysis, which after the sort below is no longer its
    // position.
    loops.emplace_back(halfedges, repair_mesh, static_cast<int>(k));
  }
  // Small loops come first, so they are closed before the large ones; equal sizes keep the order
  // of the analysis.
  std::stable_sort(loops.begin(), loops.end(), [](const BoundaryLoop& a, const BoundaryLoop& b) {
    return a.entries.size() < b.entries.size();
  });

  const MeshRepairContext::ColorPair grey{MeshRepairContext::kGrey, MeshRepairContext::kGrey};
  // Starting from grey throughout drops the colours of earlier repair steps; only half-edges in
  // closed loops turn red.
  std::vector<MeshRepairContext::ColorPair> colors(mesh.m_halfedges.size(), grey);
  for (const BoundaryLoop& loop : loops) {
    for (const BoundaryLoopEntry& entry : loop.entries) {
      if (entry.halfedge != nullptr) {
        colors[static_cast<std::size_t>(entry.halfedge->id)] = {kRed, kRed};
      }
    }
  }
  repair_mesh.halfedge_colors = std::move(colors);
  loops_valid = true;
}

std::int32_t RepairPipelineState::run_module(IMeshRepairModule& module) {
  const std::int32_t count = module.run(repair_mesh);
  // Only a positive count marks the loops stale; zero or a negative result leaves them in use.
  if (count > 0) loops_valid = false;
  return count;
}

bool RepairPipelineState::consolidate(
    const std::function<bool(MeshRepairContext&)>& consolidation) {
  const bool done = consolidation(repair_mesh);
  if (done) update_boundary_loops();
  return done;
}

void RepairPipelineState::copy_colors_to_mesh() {
  mesh.face_colors = repair_mesh.face_colors;
  mesh.halfedge_colors = repair_mesh.halfedge_colors;
}

// The entries are factories, so each stage gets a new module and repeated stages share no state.
RepairPipelineModules RepairPipelineModules::standard() {
  RepairPipelineModules m;
  m.wrong_twins = [] { return std::make_unique<MeshRemoveWrongTwins>(); };
  m.degenerated_edges = [](bool merge_close_vertices) {
    return std::make_unique<MeshRemoveDegeneratedEdges>(merge_close_vertices);
  };
  m.degenerated_faces = [] { return std::make_unique<MeshRemoveDegeneratedFaces>(); };
  m.detached_triangles = [] { return std::make_unique<MeshRemoveDetachedTriangles>(); };
  m.overfolded_triangles = [] { return std::make_unique<MeshRemoveOverfoldedTriangles>(); };
  m.stitching = [] { return std::make_unique<BoundaryLoopRepairStiching>(); };
  m.matcher = [] { return std::make_unique<BoundaryLoopMatcher>(); };
  m.hole_filling = [] { return std::make_unique<BoundaryLoopRepairHoleFilling>(); };
  m.consolidate = [](MeshRepairContext& context) { return context.Consolidate(); };
  return m;
}

// Codes -1 to -7 name the stage that failed. Colours reach the mesh for -2, -3 and -6 but not for
// the others, which leave before the copy.
int run_module_repair(DequeMesh& mesh, const RepairPipelineModules& modules) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", "KestGeometry/src/NewRepairing/MeshRepair",
                              "KestGeometry::MeshRepair::kestPart_repair_body");
  auto finish = [&trace](const std::wstring& status, int code) {
    trace.set_status(status, code);
    return code;
  };

  try {
    // A mesh in any other state is left alone and still gives 0; only the trace text tells this
    // from a success.
    if (mesh.m_state != 0) return finish(L"mesh.m_state != 0", 0);

    update_face_normals(mesh);

    RepairPipelineState state(mesh);
    state.update_boundary_loops();

    // Wrong twins, then the triangles along open chains until none is left.
    state.run_module(*modules.wrong_twins());
    // Removing triangles can open new chains, so the search repeats until a round removes nothing.
    for (;;) {
      state.ensure_loops();
      int removed = 0;
      for (const std::vector<int>& chain : state.open_chains) {
        for (int id : chain) {
          // A triangle removed earlier in this round may already have taken this half-edge with
          // it.
          if (mesh.is_halfedge_id_deleted(id)) continue;
          state.repair_mesh.remove_triangle(&mesh.m_halfedges[static_cast<std::size_t>(id)], true);
          ++removed;
        }
      }
      state.consolidate(modules.consolidate);
      if (removed == 0) break;
    }

    state.run_module(*modules.degenerated_edges(true));

    if (!TriangleMeshValidator(mesh).ValidTriangleMesh_State0()) {
      return finish(L"ValidTriangleMesh_State0()", -1);
    }

    state.run_module(*modules.degenerated_faces());
    state.run_module(*modules.detached_triangles());
    state.consolidate(modules.consolidate);

    {
      const StitchingMinimumReset reset_minimum;
      // The first pass takes only loops of three or more half-edges. The second, with minimum 0,
      // also admits loops of two, the smallest that accepts_loop allows.
      stitching_min_loop_size = 2;
      state.ensure_loops();
      modules.stitching()->process_loops(state.repair_mesh, state.loops);
      state.consolidate(modules.consolidate);
      stitching_min_loop_size = 0;
      state.ensure_loops();
      modules.stitching()->process_loops(state.repair_mesh, state.loops);
      state.consolidate(modules.consolidate);
    }

    state.ensure_loops();
    // Called directly and not through run_module, so the loops are not marked stale and the joined
    // ones can reach the stitching below.
    modules.matcher()->process_loops(state.repair_mesh, state.loops);
    state.ensure_loops();
    modules.stitching()->process_loops(state.repair_mesh, state.loops);
    state.consolidate(modules.consolidate);
    state.ensure_loops();
    modules.hole_filling()->process_loops(state.repair_mesh, state.loops);
    state.consolidate(modules.consolidate);

    if (!HasNoBoundaryLoops(mesh)) {
      state.copy_colors_to_mesh();
      return finish(L"HasNoBoundaryLoops()", -2);
    }
    if (!TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false)) {
      state.copy_colors_to_mesh();
      return finish(L"ValidTriangleMesh_State1()", -3);
    }

    // One pass can leave or create further overfolded triangles. The pass limit ends the loop if
    // the module keeps reporting changes.
    for (int pass = 0; pass < 100; ++pass) {
      if (state.run_module(*modules.overfolded_triangles()) < 1) break;
    }

    // The earlier stages ignore a false result from consolidation; here it ends the repair.
    if (!modules.consolidate(state.repair_mesh)) return finish(L"Consolidate()", -4);

    state.update_boundary_loops();
    if (!HasNoBoundaryLoops(mesh)) return finish(L"HasNoBoundaryLoops()", -5);

    state.copy_colors_to_mesh();
    if (!TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false)) {
      return finish(L"ValidTriangleMesh_State1()", -6);
    }

    mesh.m_state = 1;
    return finish(L"", 0);
  } catch (const std::exception& e) {
    // Exceptions derived from std::exception do not leave this function; the mesh keeps what was
    // changed up to then.
    return finish(widen_bytes(e.what()), -7);
  }
}

namespace MeshRepair {

int kestPart_repair_body(DequeMesh& mesh) {
  return run_module_repair(mesh, RepairPipelineModules::standard());
}

}  // namespace MeshRepair

}  // namespace KestGeometry

// The module repair pipeline: its result codes, trace status, display colours and the order
// in which it runs its modules.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/NewRepairing/MeshRepair.h"
#include "KestGeometry/src/NewRepairing/RepairCodes.h"
#include "KestGeometry/src/NewRepairing/RepairPipeline.h"
#include "KestGeometry/src/NewRepairing/TriangleMeshValidator.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Color = MeshRepairContext::Color;
using ColorPair = MeshRepairContext::ColorPair;

// The colour the pipeline leaves on elements it has nothing to report about. It is compared
// exactly, so it has to equal the context's starting colour.
const Color kGrey{0.2f, 0.2f, 0.2f};
// Marks the half-edges on a boundary that is still open when the repair gives up; one test below
// also uses it as an arbitrary second colour.
const Color kRed{1.0f, 0.0f, 0.0f};

// The status and code of the trace's end line, e.g. L"\"ValidTriangleMesh_State0()\"\t-1".
std::wstring end_status(const TraceCapture& trace) {
  // The text before the first tab names the pipeline and is cut off; the tab between status and
  // code stays. A line without a tab is returned whole, so that a failed comparison prints what
  // was really traced.
  const std::wstring line = trace.last_line();
  const std::size_t tab = line.find(L'\t');
  return tab == std::wstring::npos ? line : line.substr(tab + 1);
}

// Builds the same form that end_status cuts out. A successful repair has an empty status, which
// gives two quotes, a tab and 0.
std::wstring status_line(const std::wstring& status, int code) {
  return L"\"" + status + L"\"\t" + std::to_wstring(code);
}

// A module that runs `action` on the mesh and reports `count`; counts its runs.
class ScriptedModule : public IMeshRepairModule {
 public:
  // The counter belongs to the test and must outlive the module; null means that nobody is
  // counting.
  ScriptedModule(std::function<std::int32_t(MeshRepairContext&)> action, int* runs)
      : m_action(std::move(action)), m_runs(runs) {}
  std::int32_t run(MeshRepairContext& context) override {
    // The run is counted before the action starts, so an action that reads the counter sees its
    // own run included: 1 during the first. The overfold test relies on this.
    if (m_runs != nullptr) ++*m_runs;
    return m_action(context);
  }

 private:
  std::function<std::int32_t(MeshRepairContext&)> m_action;
  int* m_runs;
};

// Returns a factory and not a module. Every call builds a new module with its own copy of the
// action, but the pointer to the counter is copied too, so the runs of all those modules add up in
// one place.
auto scripted(std::function<std::int32_t(MeshRepairContext&)> action, int* runs = nullptr) {
  return [action, runs] { return std::make_unique<ScriptedModule>(action, runs); };
}

// Consolidation for meshes that reach it without deleted elements: nothing to compact, so it
// only hands the colours over, as a consolidation does on success.
bool keep_as_is(MeshRepairContext& context) {
  // Element ids do not change here, so the colours, which are indexed by id, can be handed over as
  // they are.
  context.mesh.face_colors = context.face_colors;
  context.mesh.halfedge_colors = context.halfedge_colors;
  return true;
}

// Everything except the consolidation is the real module, so a test that uses this set still runs
// the actual repair steps.
RepairPipelineModules with_kept_mesh() {
  RepairPipelineModules modules = RepairPipelineModules::standard();
  modules.consolidate = keep_as_is;
  return modules;
}

// A mesh that is not in state 0 ends the call early with code 0, the same code as a finished
// repair. A caller who needs to tell the two apart has to look at the trace status or at m_state,
// which keeps its old value.
TEST(RepairPipeline, MeshNotInStateZeroIsLeftUntouched) {
  for (const int state : {-1, 1, 2, 3}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    build_deque_mesh(make_open_tetrahedron(), mesh);
    mesh.m_state = state;
    // A value that no computed unit normal can have. A repair starts by recomputing the normals,
    // so finding it afterwards proves that the call stopped before that step.
    mesh.m_faces[0].normal = Vec3(7, 7, 7);
    TraceCapture trace;
    EXPECT_EQ(MeshRepair::kestPart_repair_body(mesh), 0);
    EXPECT_EQ(end_status(trace), status_line(L"mesh.m_state != 0", 0));
    EXPECT_EQ(mesh.m_state, state);
    EXPECT_EQ(mesh.m_faces[0].normal, Vec3(7, 7, 7));
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
    EXPECT_TRUE(mesh.face_colors.empty());
  }
}

TEST(RepairPipeline, TraceLinesNameThePipeline) {
  DequeMesh mesh;
  build_deque_mesh(make_cube_with_quad_side(), mesh);
  TraceCapture trace;
  MeshRepair::kestPart_repair_body(mesh);
  // An assertion that ends the test, since the next checks index the lines. A run traces one begin
  // line and one end line, even when it fails at its first check.
  ASSERT_EQ(trace.lines().size(), 2u);
  EXPECT_EQ(trace.lines()[0], L"MeshRepair:kestPart_repair_body\t\"begin\"\t0");
  EXPECT_EQ(trace.lines()[1],
            L"MeshRepair:kestPart_repair_body\t\"ValidTriangleMesh_State0()\"\t-1");
}

TEST(RepairPipeline, QuadFaceFailsTheTriangleCheckBeforeAnyStitching) {
  DequeMesh mesh;
  build_deque_mesh(make_cube_with_quad_side(), mesh);
  int stitching_runs = 0;
  RepairPipelineModules modules = RepairPipelineModules::standard();
  // Counts how often the factory is asked for a module, which would happen before any stitching
  // could start. It still returns a real module, so a pipeline that did get this far would go on
  // normally.
  modules.stitching = [&stitching_runs] {
    ++stitching_runs;
    return std::make_unique<BoundaryLoopRepairStiching>();
  };
  TraceCapture trace;
  EXPECT_EQ(run_module_repair(mesh, modules), -1);
  EXPECT_EQ(end_status(trace), status_line(L"ValidTriangleMesh_State0()", -1));
  EXPECT_EQ(stitching_runs, 0);
  // The state moves to 1 only after a successful repair, so a failed mesh can still be given to
  // the pipeline.
  EXPECT_EQ(mesh.m_state, 0);
}

TEST(RepairPipeline, HoleTooBigToFillEndsWithItsBoundaryInRed) {
  // A rim of 5,000 edges: no sharp turn to stitch, nothing to match, too big to fill.
  DequeMesh mesh;
  build_deque_mesh(make_fan_disc(5000), mesh);
  TraceCapture trace;
  EXPECT_EQ(MeshRepair::kestPart_repair_body(mesh), -2);
  EXPECT_EQ(end_status(trace), status_line(L"HasNoBoundaryLoops()", -2));
  EXPECT_EQ(mesh.m_state, 0);
  // The colours have to reach the mesh although the repair failed, and the sizes must match
  // because the loop below looks colours up by half-edge id.
  ASSERT_EQ(mesh.halfedge_colors.size(), mesh.m_halfedges.size());
  ASSERT_EQ(mesh.face_colors.size(), mesh.m_faces.size());
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    // An open half-edge is one without a twin. Those must be red on both entries of the pair,
    // while spokes inside the disc stay grey.
    const bool rim = h.twin == nullptr;
    EXPECT_EQ(mesh.halfedge_colors[static_cast<std::size_t>(h.id)],
              rim ? (ColorPair{kRed, kRed}) : (ColorPair{kGrey, kGrey}))
        << h.id;
  }
  for (const Color& c : mesh.face_colors) EXPECT_EQ(c, kGrey);
}

TEST(RepairPipeline, StaleTwinLeavesAnOpenChainWhoseTriangleIsRemoved) {
  // The face {0, 2, 1} of a tetrahedron is gone but two neighbours still name its
  // half-edges; the third neighbour's side 0 -> 1 is open. That side is an open chain: its
  // triangle {0, 1, 3} is removed, and what is left stays open.
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  // This marks the face without touching its neighbours' links, so they go on pointing at deleted
  // half-edges. Such sides do not look open to a test for a null twin.
  mark_face_deleted(mesh, 0);
  DequeHalfedge* open_side = cut_twin(mesh, 0, 1);
  ASSERT_NE(open_side, nullptr);
  // Makes sure that the open side really belongs to face 1, as the checks at the end are written
  // for that face.
  ASSERT_EQ(open_side->face->id, 1);
  TraceCapture trace;
  EXPECT_EQ(MeshRepair::kestPart_repair_body(mesh), -2);
  EXPECT_TRUE(mesh.is_face_id_deleted(1));
  // Faces 2 and 3 survive, which is the outcome of the "consolidation fails" row in the next test.
  EXPECT_FALSE(mesh.is_face_id_deleted(2));
  EXPECT_FALSE(mesh.is_face_id_deleted(3));
}

// With success, the first iteration removes face 1, the second removes faces 2 and 3, and the
// third finds nothing, which makes 3 consolidations. With failure, the first removes face 1 and
// the second finds nothing new, which makes 2. A failed consolidation inside this loop does not
// end the repair, since the degenerate-edge step is still reached.
TEST(RepairPipeline, OpenChainsAreRemovedUntilAnIterationRemovesNothing) {
  // The tetrahedron of the test above: removing the triangle on the open side opens its two
  // other sides into a new open chain. When the consolidation succeeds the loops are traced
  // again and that chain goes too; when it fails the next iteration sees only the old,
  // deleted chain and stops. Every iteration ends with a consolidation.
  struct Case {
    const char* name;
    bool consolidation_succeeds;
    int consolidations;  // before the degenerate-edge step
    std::vector<int> deleted_faces;
  };
  const Case cases[] = {
      {"consolidation succeeds", true, 3, {0, 1, 2, 3}},
      {"consolidation fails", false, 2, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    mark_face_deleted(mesh, 0);
    ASSERT_NE(cut_twin(mesh, 0, 1), nullptr);
    RepairPipelineModules modules = RepairPipelineModules::standard();
    int consolidations = 0;
    // Stays at -1 if the pipeline never asks for the degenerate-edge module, which no expected
    // count can match.
    int seen_at_edges = -1;
    const bool succeeds = c.consolidation_succeeds;
    modules.consolidate = [&consolidations, succeeds](MeshRepairContext& context) {
      ++consolidations;
      // On failure keep_as_is is skipped, so no colours reach the mesh, in line with a
      // consolidation that did not happen. On success the deleted elements are kept on purpose:
      // compacting would renumber the faces and the ids checked below would lose their meaning.
      return succeeds && keep_as_is(context);
    };
    // The factory call marks the end of the open-chain loop, so the counter is read there. The
    // module itself does nothing, which keeps later removals out of the result.
    modules.degenerated_edges = [&seen_at_edges, &consolidations](bool) {
      seen_at_edges = consolidations;
      return std::make_unique<ScriptedModule>([](MeshRepairContext&) { return 0; }, nullptr);
    };
    // The return code is left out because the case is about what was removed and when.
    run_module_repair(mesh, modules);
    EXPECT_EQ(seen_at_edges, c.consolidations);
    // Faces are visited in id order, so the list comes out sorted and can be compared with the
    // expected one directly.
    std::vector<int> deleted;
    for (const DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_id_deleted(f.id)) deleted.push_back(f.id);
    }
    EXPECT_EQ(deleted, c.deleted_faces);
  }
}

TEST(RepairPipeline, ClosedMeshIsRepaired) {
  // With a consolidation that keeps the mesh (it has nothing deleted), a closed clean mesh
  // goes through every step.
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  // A stored normal of length zero is what makes the degenerate-face module remove a triangle.
  // Unless the normals are recomputed before that step, the whole tetrahedron would be removed.
  for (DequeFace& f : mesh.m_faces) f.normal = Vec3();
  TraceCapture trace;
  EXPECT_EQ(run_module_repair(mesh, with_kept_mesh()), 0);
  EXPECT_EQ(end_status(trace), status_line(L"", 0));
  // Success is the point where the state changes from 0 to 1; a second call on this mesh would end
  // early.
  EXPECT_EQ(mesh.m_state, 1);
  // Normals were recomputed first.
  for (const DequeFace& f : mesh.m_faces) EXPECT_NEAR(f.normal.length(), 1.0, 1e-12);
  EXPECT_EQ(mesh.face_colors, std::vector<Color>(4, kGrey));
  EXPECT_EQ(mesh.halfedge_colors, std::vector<ColorPair>(12, ColorPair{kGrey, kGrey}));
}

// The unit cube whose edge from (0, 0, 0) to (1, 0, 0) is cut open: the bottom side carries
// one vertex on it at x = 0.5, the front side two at x = 0.3 and 0.7, none shared.
TestSolid make_cube_with_split_edge() {
  // Takes out the two bottom and the two front triangles, leaving 8 of 12. The 3 and 4 triangles
  // added below bring the solid to 15.
  TestSolid body = without_faces(make_cube(), {0, 1, 4, 5});
  body.points.emplace_back(0.5, 0, 0);  // 8
  body.points.emplace_back(0.3, 0, 0);  // 9
  body.points.emplace_back(0.7, 0, 0);  // 10
  // The bottom is a fan around vertex 8, which splits its edge into 1 -> 8 and 8 -> 0. The first
  // loop spells out its type because the element type of the list is deduced from it; the others
  // are bare braces.
  for (const std::vector<int>& loop : {std::vector<int>{8, 0, 2}, {8, 2, 3}, {8, 3, 1}}) {
    body.faces.push_back({loop, 0});
  }
  // The front runs 0 -> 9, 9 -> 10 and 10 -> 1. With the two bottom pieces this gives a closed gap
  // of five half-edges, 0, 9, 10, 1, 8, which has no width because all five points lie on one
  // line.
  for (const std::vector<int>& loop :
       {std::vector<int>{0, 9, 4}, {9, 10, 4}, {10, 5, 4}, {10, 1, 5}}) {
    body.faces.push_back({loop, 2});
  }
  return body;
}

// A 24-facet cylinder without the triangles of its top cap: one hole of 24 edges.
TestSolid make_cylinder_without_top() {
  const TestSolid cylinder = make_cylinder(1.0, 2.0, 24);
  std::vector<int> top;
  // A triangle belongs to the cap if all its corners are at the full height of 2. Side triangles
  // reach down to the bottom and fail on at least one corner. The indices are collected first and
  // the faces taken out together, so they stay valid during the search.
  for (std::size_t k = 0; k < cylinder.faces.size(); ++k) {
    bool on_top = true;
    for (int v : cylinder.faces[k].loop) {
      on_top = on_top && cylinder.points[static_cast<std::size_t>(v)].z == 2.0;
    }
    if (on_top) top.push_back(static_cast<int>(k));
  }
  return without_faces(cylinder, top);
}

// The face counts can be worked out by hand. The split edge starts with 15 triangles; the bottom
// side needs the points at 0.3 and 0.7 and the front side the one at 0.5, so three splits give 18.
// The open cylinder has 70 triangles, and a hole with 24 edges and no inner vertex takes 24 - 2 =
// 22, which gives 92.
TEST(RepairPipeline, StandardModulesRepairOpenAndFoldedMeshes) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
    std::size_t faces;           // after the repair; every split adds one
    int new_surfaces;            // one free-form surface per filled hole (holes in two planes: two)
    // A hole with three edges is closed by one triangle, so most rows leave this out; the cylinder
    // sets it to 22.
    std::size_t hole_faces = 1;  // faces on each new surface
  };
  const Case cases[] = {
      {"a closed tetrahedron", [](DequeMesh& m) { build_deque_mesh(make_tetrahedron(), m); }, 4, 0},
      {"a cube without one triangle",
       [](DequeMesh& m) { build_deque_mesh(without_faces(make_cube(), {3}), m); }, 12, 1},
      {"a triangular hole", [](DequeMesh& m) { build_deque_mesh(make_open_tetrahedron(), m); }, 4,
       1},
      {"two holes touching at a corner",
       [](DequeMesh& m) {
         build_deque_mesh(without_faces(make_cube(), {0, 4}), m);
       },
       12, 2},
      {"slivers collapsed back into a closed mesh",
       [](DequeMesh& m) { build_tetrahedron_with_sliver_pair(m); }, 4, 0},
      {"an edge cut open with one vertex on one side and two on the other",
       [](DequeMesh& m) { build_deque_mesh(make_cube_with_split_edge(), m); }, 18, 0},
      {"a cylinder without its top cap",
       [](DequeMesh& m) { build_deque_mesh(make_cylinder_without_top(), m); }, 92, 1, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    // New surfaces are appended, so the old count is also the index of the first one that hole
    // filling added.
    const std::size_t surfaces_before = mesh.m_surfaces.size();
    TraceCapture trace;
    EXPECT_EQ(MeshRepair::kestPart_repair_body(mesh), 0);
    EXPECT_EQ(end_status(trace), status_line(L"", 0));
    EXPECT_EQ(mesh.m_state, 1);
    // This is the size of the storage itself. Together with the empty deleted sets below it shows
    // that the removed elements were really compacted away and not merely marked.
    EXPECT_EQ(mesh.m_faces.size(), c.faces);
    EXPECT_EQ(mesh.m_surfaces.size(), surfaces_before + static_cast<std::size_t>(c.new_surfaces));
    EXPECT_TRUE(mesh.m_deleted_faces.empty());
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
    EXPECT_TRUE(mesh.m_deleted_vertices.empty());
    EXPECT_TRUE(HasNoBoundaryLoops(mesh));
    EXPECT_TRUE(TriangleMeshValidator(mesh).ValidTriangleMesh_State1(false));
    for (std::size_t s = surfaces_before; s < mesh.m_surfaces.size(); ++s) {
      const BrepSurfaceData& surface = mesh.m_surfaces[s];
      EXPECT_EQ(surface.type, Freeform);
      EXPECT_EQ(surface.faces.size(), c.hole_faces);
      for (int id : surface.faces) {
        const DequeFace& face = mesh.m_faces.at(static_cast<std::size_t>(id));
        // Membership is stored on both sides, as an id in the surface's set and as an index in the
        // face, and the two must agree.
        EXPECT_EQ(face.surface, static_cast<int>(s));
        EXPECT_EQ(face.surface_type, static_cast<int>(Freeform));
        EXPECT_TRUE(face.is_triangle());
      }
    }
  }
}

// The mesh needs no repair, yet the result is -4: the last consolidation decides, even when there
// was nothing to compact. Failures of the earlier ones do not stop the run, as the open-chain test
// shows.
TEST(RepairPipeline, ConsolidationFailureStopsAClosedMesh) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  RepairPipelineModules modules = RepairPipelineModules::standard();
  modules.consolidate = [](MeshRepairContext&) { return false; };
  TraceCapture trace;
  EXPECT_EQ(run_module_repair(mesh, modules), -4);
  EXPECT_EQ(end_status(trace), status_line(L"Consolidate()", -4));
  EXPECT_EQ(mesh.m_state, 0);
}

// One failure in the second half of the pipeline. arrange swaps in the module that causes it, and
// colours_copied tells whether the pipeline itself puts the colours on the mesh before it returns.
struct LateFailureCase {
  const char* name;
  std::function<void(RepairPipelineModules&)> arrange;
  int code;
  const wchar_t* status;
  bool colours_copied;
};

TEST(RepairPipeline, LateChecksReportTheirOwnCodes) {
  const LateFailureCase cases[] = {
      {"closed but broken after the triangle check",
       [](RepairPipelineModules& m) {
         // The NaN is planted in a step that runs after the first triangle check and leaves the
         // links alone. The mesh therefore still counts as closed and fails at the validity check
         // that follows, which gives -3.
         m.detached_triangles = scripted([](MeshRepairContext& c) {
           c.mesh.m_vertices[3].position.x = std::numeric_limits<double>::quiet_NaN();
           return 0;
         });
       },
       -3, L"ValidTriangleMesh_State1()", true},
      {"final consolidation fails",
       [](RepairPipelineModules& m) { m.consolidate = [](MeshRepairContext&) { return false; }; },
       -4, L"Consolidate()", false},
      {"overfold pass opens a hole",
       [](RepairPipelineModules& m) {
         m.overfolded_triangles = scripted([](MeshRepairContext& c) {
           // The overfold pass is repeated until it reports no change, so the second run must
           // return 0. It also must not touch face 3 again, because its first half-edge is null
           // once the face is removed.
           if (c.mesh.is_face_id_deleted(3)) return 0;
           // The neighbours' back links are cleared so that three half-edges become open; the
           // boundary check after the pass then fails with -5.
           c.remove_triangle(c.mesh.m_faces[3].first, true);
           return 1;
         });
       },
       -5, L"HasNoBoundaryLoops()", false},
      {"overfold pass breaks a vertex",
       [](RepairPipelineModules& m) {
         // Same damage as in the first case but one check later. The status text is the same as
         // for -3, so the code is what tells the two places apart.
         m.overfolded_triangles = scripted([](MeshRepairContext& c) {
           c.mesh.m_vertices[0].position.z = std::numeric_limits<double>::quiet_NaN();
           return 0;
         });
       },
       -6, L"ValidTriangleMesh_State1()", true},
      {"exception text widened byte by byte",
       [](RepairPipelineModules& m) {
         // The two bytes are the UTF-8 form of one accented letter. They must arrive as the two
         // characters U+00C3 and U+00A9: the text is not decoded, and the bytes are not
         // sign-extended into negative values.
         m.wrong_twins = scripted(
             [](MeshRepairContext&) -> std::int32_t { throw std::runtime_error("bad \xC3\xA9"); });
       },
       -7, L"bad \u00C3\u00A9", false},
  };
  for (const LateFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    RepairPipelineModules modules = RepairPipelineModules::standard();
    // A consolidation that succeeds without touching the mesh, so that only the pipeline's
    // own copies put colours on it.
    modules.consolidate = [](MeshRepairContext&) { return true; };
    // Comes after the default consolidation is set, since one of the cases replaces it with a
    // failing one.
    c.arrange(modules);
    TraceCapture trace;
    EXPECT_EQ(run_module_repair(mesh, modules), c.code);
    EXPECT_EQ(end_status(trace), status_line(c.status, c.code));
    EXPECT_EQ(mesh.m_state, 0);
    // With no copy made the lists stay empty, because neither the build nor this consolidation
    // gives the mesh colours.
    EXPECT_EQ(mesh.face_colors.size(), c.colours_copied ? mesh.m_faces.size() : 0u);
    EXPECT_EQ(mesh.halfedge_colors.size(), c.colours_copied ? mesh.m_halfedges.size() : 0u);
  }
}

// A loop module that logs its calls with the stitching minimum in force.
class LoggingLoopModule : public IBoundaryLoopsRepairModul {
 public:
  // The log is shared by all modules of a run and belongs to the test, so it has to outlive them.
  LoggingLoopModule(std::string name, std::vector<std::string>* log, bool throws)
      : m_name(std::move(name)), m_log(log), m_throws(throws) {}
  int process_loop_list(std::vector<BoundaryLoop*>&) override { return 0; }
  int process_loops(MeshRepairContext&, std::vector<BoundaryLoop>&) override {
    // The minimum is a global that the pipeline changes between steps, so it is read at the moment
    // of the call. The entry is written before the throw below, which makes the failing call the
    // last line of the log.
    m_log->push_back(m_name + " " + std::to_string(stitching_min_loop_size.load()));
    if (m_throws) throw std::length_error("too long");
    return 0;
  }

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
  bool m_throws;
};

// The factories keep a reference to the log, so the returned set must not be used after the log is
// gone.
RepairPipelineModules logging_modules(std::vector<std::string>& log, bool stitching_throws) {
  RepairPipelineModules m = with_kept_mesh();
  m.consolidate = [&log](MeshRepairContext& context) {
    log.push_back("consolidate");
    return keep_as_is(context);
  };
  // Logs when the module runs. The name is copied into the inner function because the parameter is
  // gone by the time the pipeline calls it.
  auto element = [&log](const std::string& name) {
    return scripted([&log, name](MeshRepairContext&) {
      log.push_back(name);
      return 0;
    });
  };
  m.wrong_twins = element("wrong twins");
  // The merging flag is handed to the factory and not to run(), so this step is logged when its
  // module is created.
  m.degenerated_edges = [&log](bool merge_close_vertices) {
    log.push_back(merge_close_vertices ? "edges, merging" : "edges");
    return std::make_unique<ScriptedModule>([](MeshRepairContext&) { return 0; }, nullptr);
  };
  m.degenerated_faces = element("faces");
  m.detached_triangles = element("detached");
  m.overfolded_triangles = element("overfold");
  m.stitching = [&log, stitching_throws] {
    return std::make_unique<LoggingLoopModule>("stitching", &log, stitching_throws);
  };
  m.matcher = [&log] { return std::make_unique<LoggingLoopModule>("matcher", &log, false); };
  m.hole_filling = [&log] {
    return std::make_unique<LoggingLoopModule>("hole filling", &log, false);
  };
  return m;
}

// The tetrahedron has no boundary loops, yet the loop modules are still called, so the order can
// be read from a closed mesh. Stitching runs three times: once with a minimum of 2, then with 0
// before and after the matcher.
TEST(RepairPipeline, RunsItsModulesInTheirFixedOrder) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  std::vector<std::string> log;
  EXPECT_EQ(run_module_repair(mesh, logging_modules(log, false)), 0);
  // A consolidation after every step except the matcher; the last one is the final check.
  const std::vector<std::string> expected = {
      "wrong twins",    "consolidate",  "edges, merging", "faces",       "detached",
      "consolidate",    "stitching 2",  "consolidate",    "stitching 0", "consolidate",
      "matcher 0",      "stitching 0",  "consolidate",    "hole filling 0",
      "consolidate",    "overfold",     "consolidate"};
  EXPECT_EQ(log, expected);
  // The minimum is shared by the whole process, so a value left behind would change later repairs.
  EXPECT_EQ(stitching_min_loop_size.load(), 0u);
}

// The throw comes from the first stitching call, while the minimum is 2. It must be put back to 0
// on this way out as well, and the last log entry shows that not even a consolidation follows.
TEST(RepairPipeline, ExceptionWhileStitchingLeavesTheMinimumAtZero) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  std::vector<std::string> log;
  TraceCapture trace;
  EXPECT_EQ(run_module_repair(mesh, logging_modules(log, true)), -7);
  EXPECT_EQ(end_status(trace), status_line(L"too long", -7));
  EXPECT_EQ(log.back(), "stitching 2");
  EXPECT_EQ(stitching_min_loop_size.load(), 0u);
}

// Run number k reports a change while k is at most changes_before_quiet. With 3, runs 1 to 3
// report one and run 4 is quiet, so there are 4 runs. With 99 the quiet run is the hundredth; from
// 100 on the limit cuts in first.
TEST(RepairPipeline, OverfoldPassRunsAtMostAHundredTimes) {
  struct Case {
    int changes_before_quiet;  // runs that report a change before one reports none
    int expected_runs;
  };
  const Case cases[] = {{0, 1}, {3, 4}, {99, 100}, {100, 100}, {1000, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes_before_quiet);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    RepairPipelineModules modules = with_kept_mesh();
    int runs = 0;
    modules.overfolded_triangles = scripted(
        [&runs, &c](MeshRepairContext&) { return runs <= c.changes_before_quiet ? 1 : 0; }, &runs);
    // Hitting the limit while the pass still reports changes is not an error: the result stays 0.
    EXPECT_EQ(run_module_repair(mesh, modules), 0);
    EXPECT_EQ(runs, c.expected_runs);
  }
}

TEST(RepairPipeline, DisplayColoursTravelWithTheMesh) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  // Mixed colours, so that a target filled with defaults or in another order would not compare
  // equal.
  mesh.face_colors = {kRed, kGrey, kGrey, kRed};
  mesh.halfedge_colors.assign(12, ColorPair{kGrey, kRed});
  const DequeMesh copy(mesh);
  EXPECT_EQ(copy.face_colors, mesh.face_colors);
  EXPECT_EQ(copy.halfedge_colors, mesh.halfedge_colors);
  DequeMesh assigned;
  assigned = copy;
  EXPECT_EQ(assigned.face_colors, mesh.face_colors);
  // The moves start from a separate copy, so mesh keeps its colours for the comparisons.
  DequeMesh source(mesh);
  DequeMesh moved(std::move(source));
  EXPECT_EQ(moved.halfedge_colors, mesh.halfedge_colors);
  DequeMesh move_assigned;
  move_assigned = std::move(moved);
  EXPECT_EQ(move_assigned.face_colors, mesh.face_colors);
}

// A result code carries a surface index when it is at least 100000000; 99999999 is still an
// ordinary code, and so are 0 and the pipeline's negative codes.
TEST(RepairCodes, SurfaceCodesStartAtTheOffset) {
  struct Case {
    int code;
    bool surface_code;
  };
  const Case cases[] = {{0, false},        {-1, false},       {99999999, false},
                        {100000000, true}, {100000001, true}, {100000042, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(is_surface_code(c.code), c.surface_code);
  }
  // The index is the distance from the offset, so the offset itself stands for surface 0 and
  // 100000042 for surface 42.
  EXPECT_EQ(surface_index_of_code(SURFACE_CODE_OFFSET), 0);
  EXPECT_EQ(surface_index_of_code(100000042), 42);
}

}  // namespace

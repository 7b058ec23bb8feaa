// The path stencil: faces at the path ends, sample points, occluders by ray casting, and the
// window it cuts into a drawn frame.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <limits>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/GlContext.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace quorlitex {
namespace {

using Vec3 = KestMath::Vec3Prototype<double>;
using KestElectrics::PathSegment;

// Boxes of unit edge along x, every second one, as a combined mesh.
std::unique_ptr<QuorlitexCore::ActiveSession> boxes(int count) {
  std::vector<KestGeometryTest::TestSolid> solids;
  // Box i spans x from 2i to 2i + 1, so the gaps keep boxes apart as separate components: with
  // three boxes, component 1 covers x from 2 to 3.
  for (int i = 0; i < count; ++i)
    solids.push_back(KestGeometryTest::make_box(Vec3(2.0 * i, 0, 0), Vec3(2.0 * i + 1, 1, 1),
                                                KestGeometryTest::FaceStyle::Polygons));
  auto session = QuorlitexCore::create_session();
  session->m_model = KestGeometryTest::make_compact_mesh(solids);
  session->reset_domains();
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), nullptr);
}

TEST(PathStencil, StencilFacesOfThePathEnds) {
  auto active = boxes(1);
  const auto& mesh = active->read().m_model;
  ManipulatorMeshes meshes;
  PathStencil stencil(*active, meshes, [] { return true; });
  // A vertex end: the three faces at the corner; an edge end: the two faces of the edge.
  const auto& h = mesh.m_halfedges[0];
  // Two steps on from h in a four-sided face is the opposite edge, which does not touch h's
  // origin. This needs the Polygons face style, since in a triangle two steps lead back to that
  // origin.
  const KestGeometry::kest_Halfedge& e = *h.next->next;  // the far edge of the quad
  const PathSegment s(Vec3(0, 0, 0), Vec3(1, 1, 1), KestElectrics::vertex_primitive(mesh, h.origin->id),
                      KestElectrics::edge_primitive(mesh, e.id));
  stencil.SetPaths({s});
  std::set<int> expected{e.face->id, e.twin->face->id};
  // Circles the corner: the twin of an outgoing halfedge ends at the corner, so its next one
  // leaves the corner again. The box is closed, so the walk returns to its start.
  const KestGeometry::kest_Halfedge* walk = h.origin->halfedge;
  do {
    expected.insert(walk->face->id);
    walk = walk->twin->next;
  } while (walk != h.origin->halfedge);
  // Three corner faces plus two edge faces, less the quad that belongs to both: 3 + 2 - 1 = 4.
  EXPECT_EQ(expected.size(), 4u);
  // The set iterates in ascending order, so this also checks that the stencil returns sorted ids
  // without duplicates.
  EXPECT_EQ(stencil.GetStencilFaces(), std::vector<int>(expected.begin(), expected.end()));
  EXPECT_TRUE(stencil.IsOn());

  stencil.SetPaths({});
  EXPECT_FALSE(stencil.IsOn());
  EXPECT_TRUE(stencil.GetStencilFaces().empty());
  EXPECT_FALSE(stencil.IsStencilComponent(0));
}

// In the part display the scene draws global B-rep surface ids (the part's surface index plus
// the component's offset), so the stencil keeps those ids, not combined-mesh face ids.
TEST(PathStencil, PartDisplayKeepsGlobalSurfaceIds) {
  auto active = boxes(2);
  auto& mesh = const_cast<QuorlitexCore::Session&>(active->read()).m_model;
  int face = -1;
  for (const auto& f : mesh.m_faces)
    if (f.component == 1) face = f.id;
  ASSERT_GE(face, 0);
  auto& f = mesh.m_faces[static_cast<std::size_t>(face)];
  // Read before the append below, so it is the index the new surface will get.
  f.surface = static_cast<int>(mesh.m_surfaces.size());
  mesh.m_surfaces.emplace_back().local_index = 2;
  // The global id is the entry at the surface's local index: local index 2 gives 8. Starting at 6
  // keeps it distinct from the local index.
  mesh.m_components[1].surface_ids = {6, 7, 8, 9, 10, 11};
  ManipulatorMeshes meshes;
  bool face_ids = false;
  PathStencil stencil(*active, meshes, [&] { return face_ids; });
  const auto primitive = KestElectrics::face_primitive(mesh, face);
  stencil.SetPaths({PathSegment(Vec3(2, 0, 0), Vec3(3, 0, 0), primitive, primitive)});
  EXPECT_EQ(stencil.GetStencilFaces(), std::vector<int>{8});
  face_ids = true;
  // Flipping the captured flag does not tell the stencil anything, so the faces must be recomputed
  // explicitly with the paths already set.
  stencil.UpdateStencilFaces();
  EXPECT_EQ(stencil.GetStencilFaces(), std::vector<int>{face});
}

TEST(PathStencil, AtMost128FacesTheSmallestIds) {
  auto active = boxes(30);  // 180 faces
  const auto& mesh = active->read().m_model;
  ManipulatorMeshes meshes;
  PathStencil stencil(*active, meshes, [] { return true; });
  std::vector<PathSegment> segments;
  // Faces are added from id 179 down to 0, so a stencil that just kept the first 128 it met would
  // end up with 52 to 179 and fail.
  for (int f = static_cast<int>(mesh.m_faces.size()) - 1; f >= 0; --f)
    segments.emplace_back(Vec3(0, 0, 0), Vec3(0, 0, 0), KestElectrics::face_primitive(mesh, f),
                          KestElectrics::face_primitive(mesh, f));
  stencil.SetPaths(segments);
  ASSERT_EQ(stencil.GetStencilFaces().size(), 128u);
  EXPECT_EQ(stencil.GetStencilFaces().front(), 0);
  EXPECT_EQ(stencil.GetStencilFaces().back(), 127);
}

TEST(PathStencil, SamplePointsTwoPerMillimetre) {
  struct Case {
    double length;
    std::size_t points;
  };
  // The expected counts follow floor(2 * length) + 2: 2.6 gives 5 + 2 = 7 and 500 gives 1002. A
  // zero length still gives both ends, at the same point.
  for (const Case c : {Case{0.3, 2}, Case{2.6, 7}, Case{0.0, 2}, Case{500.0, 1002}}) {
    const auto points = PathStencil::SamplePoints({PathSegment(Vec3(1, 0, 0), Vec3(1 + c.length, 0, 0))});
    ASSERT_EQ(points.size(), c.points) << c.length;
    EXPECT_EQ(points.front(), Vec3(1, 0, 0));
    EXPECT_EQ(points.back(), Vec3(1 + c.length, 0, 0));
  }
}

TEST(PathStencil, OccludersAreTheComponentsBetweenEyeAndPath) {
  auto active = boxes(3);
  auto& session = const_cast<QuorlitexCore::Session&>(active->read());
  // The occluder search casts rays into this scene, so it must be built before UpdateOccluders.
  session.m_ray_scene.build(session.m_model, true);
  ManipulatorMeshes meshes;
  PathStencil stencil(*active, meshes, [] { return true; });
  Camera camera;
  // The eye is above the middle box, looking down -z. Rays to the path at z = -1 stay between x =
  // 2.2 and 2.8, so they cross component 1 and miss its neighbours.
  camera.SetState({{2.5, 0.5, 10}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  // Behind the middle box as seen from above.
  stencil.SetPaths({PathSegment(Vec3(2.2, 0.5, -1), Vec3(2.8, 0.5, -1))});
  stencil.UpdateOccluders(camera);
  EXPECT_EQ(stencil.GetStencilComponents(), std::set<int>{1});
  EXPECT_TRUE(stencil.IsStencilComponent(1));
  EXPECT_FALSE(stencil.IsStencilComponent(0));
}

// The 3D view with the stencil of a path behind the first cube: the frame differs from the one
// without the stencil only on the path's footprint, where the cube's colour is gone.
class StencilHarness : public testing::HarnessBase {
 public:
  // Stays null until the test installs its stencil, once the buffers, ray scene and camera are
  // ready.
  PathStencil* path_stencil() override { return stencil; }
  PathStencil* stencil = nullptr;
};

TEST(PathStencil, WindowThroughTheBoxOnlyOnThePathsFootprint) {
  StencilHarness h;
  auto* log = new StandaloneLog({KestUtil::Logger::Warning}, {L"Quorlitex"});
  // Ownership of the log passes to the logger registry here; the reset at the end of the test
  // releases it.
  KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
  h.store->setValue("Options/Version", 3016);
  auto active = testing::make_cubes_and_cylinder();
  auto& session = const_cast<QuorlitexCore::Session&>(active->read());
  Widget widget;
  SceneObjectRenderer renderer;
  ManipulatorMeshes meshes;
  PathStencil stencil(*active, meshes, [&] { return renderer.UsesFaceIds(); });
  h.renderer = &renderer;
  SceneObjectRenderer::Hooks hooks;
  hooks.session = active.get();
  hooks.make_current = [&] { widget.makeCurrent(); };
  hooks.color_mode = [&] { return widget.GetColorMode(); };
  hooks.is_stencil_component = [&](int c) { return stencil.IsStencilComponent(c); };
  renderer.SetHooks(hooks);
  widget.resize(1001, 601);
  widget.show();
  // The GL version stays 0 until the widget has initialised its context, which needs events to be
  // processed. The wait is capped at ten seconds, so a missing context fails the test instead of
  // hanging it.
  QElapsedTimer timer;
  timer.start();
  while (widget.GetGlVersion() == 0 && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_NE(widget.GetGlVersion(), 0);
  // The GL setup calls below need the widget's context to be current.
  widget.makeCurrent();
  renderer.InitializeFunctions();
  renderer.BuildBuffers();
  meshes.Initialize();
  session.m_ray_scene.build(session.m_model, false);
  KestMath::BoundingBox box;
  box.extend({0, 0, 0});
  box.extend({5, 1, 1});
  KestGeometry::KestMesh::Frame unset;
  unset.fill(KestMath::Vec3d(std::numeric_limits<double>::max(), 0, 0));
  widget.GetCamera().RestoreFromModel(box, unset);
  h.stencil = &stencil;

  // The stencil is already installed but has no paths, so this reference frame differs from the
  // next one only by SetPaths.
  const QImage off = widget.grabFramebuffer();
  const Vec3 a(-0.4, -0.4, -0.4), b(-0.1, -0.4, -0.4);  // behind cube 0 from the (+, +, +) corner
  stencil.SetPaths({PathSegment(a, b)});
  const QImage on = widget.grabFramebuffer();
  ASSERT_EQ(on.size(), off.size());
  // UpdateOccluders is not called by the test, so this holds only if drawing the frame refreshed
  // the occluders with the widget's camera.
  EXPECT_EQ(stencil.GetStencilComponents(), std::set<int>{0});

  const auto project = [&](const Vec3& p) {
    const QVector3D ndc = widget.GetCamera().GetViewProjection().map(QVector3D(float(p.x), float(p.y), float(p.z)));
    // Maps normalised coordinates from -1..1 to pixels. The y axis is flipped because image rows
    // run downwards: y = 1 becomes row 0.
    return QPointF((ndc.x() + 1) / 2 * on.width(), (1 - ndc.y()) / 2 * on.height());
  };
  const QPointF pa = project(a), pb = project(b);
  const auto distance_to_path = [&](double x, double y) {
    const QPointF d = pb - pa;
    // Clamping t to 0..1 measures to the nearest end for pixels beyond the segment, so the
    // footprint is a rounded strip and not an endless line.
    const double t = std::clamp(((x - pa.x()) * d.x() + (y - pa.y()) * d.y()) / (d.x() * d.x() + d.y() * d.y()), 0.0, 1.0);
    return std::hypot(x - (pa.x() + t * d.x()), y - (pa.y() + t * d.y()));
  };
  int changed = 0, outside = 0;
  for (int y = 0; y < on.height(); ++y)
    for (int x = 0; x < on.width(); ++x) {
      if (on.pixel(x, y) == off.pixel(x, y)) continue;
      ++changed;
      if (distance_to_path(x, y) > 40.0) ++outside;
    }
  // Without this lower bound, two identical frames would pass the outside check with nothing cut
  // at all.
  EXPECT_GT(changed, 100);
  EXPECT_EQ(outside, 0);
  const QPointF mid = (pa + pb) / 2;
  const QColor before = off.pixelColor(mid.toPoint()), after = on.pixelColor(mid.toPoint());
  EXPECT_LT(before.value(), 250);  // the cube
  EXPECT_GE(after.lightness(), 250);  // the background through the window

  // The harness lets go of the stencil and renderer before their GL resources are released, so a
  // late repaint cannot reach them. The releases need the context current, hence makeCurrent
  // first.
  h.stencil = nullptr;
  h.renderer = nullptr;
  widget.makeCurrent();
  meshes.Release();
  stencil.ReleaseGL();
  renderer.ReleaseBuffers();
  KestUtil::set_logger(nullptr);
}

}  // namespace
}  // namespace quorlitex

// Ray-traced pictures of a session: render size, pixel post-processing, the kinds' filters
// on two cubes 3 mm apart, and written files.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestRendering/src/raytracing/Renderer.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace quorlitex {
namespace {

using KestRaytracing::UserId;

TEST(ScreenshotService, RenderSizeIsTheScaledOutputSize) {
  struct Case {
    int width, height;
    double scale;
    QSize render;
  } cases[] = {{1280, 720, 1.2, {1536, 864}}, {1280, 720, 1.0, {1280, 720}}, {1280, 720, 1.5, {1920, 1080}},
               {101, 51, 0.5, {50, 25}}};
  for (const Case& c : cases) {
    ScreenshotParameter p;
    p.width = c.width;
    p.height = c.height;
    p.scale = c.scale;
    EXPECT_EQ(screenshot_render_size(p), c.render) << c.width << " x " << c.scale;
  }
}

KestRaytracing::Image flat_image(int w, int h, float value, int status) {
  KestRaytracing::Image image;
  image.width = static_cast<std::uint64_t>(w);
  image.height = static_cast<std::uint64_t>(h);
  image.pixels.assign(image.width * image.height, {KestRaytracing::Color(value, value, value, 1.0f), status});
  return image;
}

TEST(ScreenshotService, PixelsAreGammaCorrectedUprightAndRimmed) {
  // Background white, 0.25 written as 127 (square root, times 255, truncated).
  KestRaytracing::Image image = flat_image(4, 3, 0.25f, KestRaytracing::Surface);
  image.pixels[0] = {KestRaytracing::Color::white, KestRaytracing::Background};       // render row 0: bottom
  image.pixels[2 * 4 + 3] = {KestRaytracing::Color(0, 1, 0, 1), KestRaytracing::Surface};  // row 2: top
  const QImage out = finish_pixels(image, CurrentVisibility);
  ASSERT_EQ(out.size(), QSize(4, 3));
  EXPECT_EQ(out.pixelColor(1, 1), QColor(127, 127, 127));
  EXPECT_EQ(out.pixelColor(0, 2), QColor(255, 255, 255));  // bottom-left
  EXPECT_EQ(out.pixelColor(3, 0), QColor(0, 255, 0));      // top-right

  // The rim: a highlighted pixel with a plain surface within two pixels turns red, over the
  // background it does not; only the highlighting kinds draw it.
  KestRaytracing::Image rim = flat_image(7, 1, 0.25f, KestRaytracing::HighlightedSurface);
  rim.pixels[0].status = KestRaytracing::Surface;     // column 0
  rim.pixels[6].status = KestRaytracing::Background;  // column 6
  struct Case {
    int kind;
    std::vector<bool> red;  // per column
  } cases[] = {{ComponentsHighlighted, {false, true, true, false, false, false, false}},
               {GlobalBrepsHighlighted, {false, true, true, false, false, false, false}},
               {ElectricEntitiesHighlighted, {false, true, true, false, false, false, false}},
               {CurrentVisibility, {false, false, false, false, false, false, false}},
               {ComponentsOnly, {false, false, false, false, false, false, false}}};
  for (const Case& c : cases) {
    const QImage r = finish_pixels(rim, c.kind);
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(r.pixelColor(x, 0) == QColor(255, 0, 0), c.red[static_cast<std::size_t>(x)])
          << "kind " << c.kind << " column " << x;
  }
}

TEST(ScreenshotService, FiltersReadTheGeometryIds) {
  const UserId brep(GeometryId{4, false}), virtual_net(GeometryId{4, true}), other(GeometryId{7, false});
  EXPECT_FALSE(ComponentFilter{{4}}(brep));
  EXPECT_TRUE(ComponentFilter{{4}}(other));
  EXPECT_FALSE(GlobalBrepFilter{{4}}(virtual_net));  // a virtual net counts by its net index
  const ElectricEntityFilter entities{{1}, {4}};
  EXPECT_FALSE(entities(brep));
  EXPECT_TRUE(entities(virtual_net));  // net 4 is not a listed entity
  EXPECT_FALSE(entities(UserId(GeometryId{1, true})));
  EXPECT_TRUE(NegateFilter{GlobalBrepFilter{{4}}}(brep));
  EXPECT_THROW(ComponentFilter{{4}}(UserId(4)), std::bad_any_cast);
}

// Two unit cubes 3 mm apart (x 0..1 and 4..5), seen from above.
struct CubesFixture {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  QuorlitexCore::VisibilityState state;
  std::unique_ptr<Screenshot> shots;
  CubesFixture() {
    session->m_model = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_cube(1.0), KestGeometryTest::make_box({4, 0, 0}, {5, 1, 1})});
    session->m_model.recompute_bounding_box();
    state.components = {{0, true, false}, {1, true, false}};
    add_nets();
    shots = std::make_unique<Screenshot>(
        *session, [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
  }
  // Nets holding whichever geometry: B's faces of the combined mesh only (a session whose
  // elements list no global surfaces), component A, B's global B-reps, nothing at all.
  std::vector<int> net_ids;
  KestElectrics::ConductiveElement faces_b_element;  // the nets refer to their elements
  void add_nets() {
    const KestGeometry::KestMesh& mesh = session->m_model;
    KestUtil::SmallIdSet faces_b;
    for (const KestGeometry::kest_Face& face : mesh.m_faces)
      if (face.component == 1) faces_b.insert(face.id);
    KestElectrics::DomainElectricNets& nets = session->current_domain().electric_nets();
    faces_b_element = KestElectrics::ConductiveElement{faces_b, {}};
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{faces_b_element});
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().add_component(0);
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    for (const int s : mesh.m_components[1].surface_ids) nets.nets().back().add_global_brep(s);
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    for (auto& net : nets.nets()) net.set_kind_potential();
    nets.rebuild_entities();
    for (const auto& net : nets.nets()) net_ids.push_back(net.id());
  }
  ScreenshotParameter view(int kind, std::set<int> ids = {}) const {
    ScreenshotParameter p;
    p.camera_position = {2.5, 0.5, 12};
    p.camera_direction = {0, 0, -1};
    p.camera_up = {0, 1, 0};
    p.camera_right = {1, 0, 0};
    p.width = 320;
    p.height = 180;
    p.kind = kind;
    p.ids = std::move(ids);
    return p;
  }
  // The pixel of a point on the cubes' top (z = 1).
  static QPoint pixel(const ScreenshotParameter& p, double x, double y) {
    const double t = std::tan(p.field_of_view * 0.5 * M_PI / 180.0);
    const double depth = p.camera_position[2] - 1.0;
    const double sx = (x - p.camera_position[0]) / depth / (t * p.aspect_ratio);
    const double sy = (y - p.camera_position[1]) / depth / t;
    return {int((sx + 1) / 2 * p.width), int((1 - sy) / 2 * p.height)};
  }
  static bool white(const QImage& image, QPoint at) { return image.pixelColor(at) == QColor(255, 255, 255); }
  static int red_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == QColor(255, 0, 0);
    return n;
  }
};

TEST(ScreenshotService, KindsShowHideAndHighlight) {
  CubesFixture f;
  const KestGeometry::KestMesh& mesh = f.session->m_model;
  const std::set<int> cube_a(mesh.m_components[0].surface_ids.begin(), mesh.m_components[0].surface_ids.end());
  // Cube A's side facing B: its sphere is smaller than the cube, whose top crosses its outline.
  std::set<int> side_a;
  for (const KestGeometry::DequeFace& face : mesh.m_parts[0].mesh.m_faces)
    if (face.normal.x > 0.99) side_a.insert(mesh.m_components[0].surface_ids.at(static_cast<std::size_t>(face.surface)));
  ASSERT_EQ(side_a.size(), 1u);
  const std::vector<int>& net = f.net_ids;
  ASSERT_EQ(net.size(), 4u);
  struct Case {
    const char* name;
    int kind;
    std::set<int> ids;
    bool hide_a;        // cube A hidden in the visibility state
    bool a_shown, b_shown;
    bool rim;
  } cases[] = {
      {"current visibility", CurrentVisibility, {}, false, true, true, false},
      {"current visibility, A hidden", CurrentVisibility, {}, true, false, true, false},
      {"components only {1}", ComponentsOnly, {1}, false, false, true, false},
      {"components only {0} although hidden", ComponentsOnly, {0}, true, true, false, false},
      // The sphere holds all of A; B lies outside it: no geometry crosses its outline.
      {"component A highlighted", ComponentsHighlighted, {0}, false, true, true, false},
      {"A's breps highlighted", GlobalBrepsHighlighted, cube_a, false, true, true, false},
      {"A's side highlighted", GlobalBrepsHighlighted, side_a, false, true, true, true},
      {"A hidden, A's side highlighted", GlobalBrepsHighlighted, side_a, true, false, true, false},
      // A net on its own shows whichever geometry it has.
      {"net of B's combined-mesh faces only", ElectricEntitiesOnly, {net[0]}, false, false, true, false},
      {"net of component A", ElectricEntitiesOnly, {net[1]}, false, true, false, false},
      {"net of B's global B-reps", ElectricEntitiesOnly, {net[2]}, false, false, true, false},
      {"nets of faces and of a component", ElectricEntitiesOnly, {net[0], net[1]}, false, true, true, false},
      {"net without geometry", ElectricEntitiesOnly, {net[3]}, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.state.set_component_visible(0, !c.hide_a);
    const ScreenshotParameter p = f.view(c.kind, c.ids);
    const QImage image = f.shots->picture(p, f.state);
    ASSERT_EQ(image.size(), QSize(320, 180));
    EXPECT_TRUE(f.white(image, {0, 0}));
    EXPECT_EQ(!f.white(image, f.pixel(p, 0.5, 0.5)), c.a_shown);
    EXPECT_EQ(!f.white(image, f.pixel(p, 4.5, 0.5)), c.b_shown);
    EXPECT_EQ(f.red_pixels(image) > 0, c.rim) << f.red_pixels(image);
  }
  f.state.set_component_visible(0, true);
  // A missing state entry ends the picture without a crash.
  QuorlitexCore::VisibilityState short_state;
  EXPECT_TRUE(f.shots->picture(f.view(CurrentVisibility), short_state).isNull());
}

TEST(ScreenshotService, SaveWritesTheOutputSizeAndReportsFailures) {
  CubesFixture f;
  QTemporaryDir dir;
  ScreenshotParameter p = f.view(CurrentVisibility);
  p.width = 128;
  p.height = 72;
  p.scale = 1.2;
  p.file_path = (dir.path() + "/shot.png").toStdWString();
  ASSERT_TRUE(f.shots->save(p, f.state));
  const QImage written(dir.path() + "/shot.png");
  EXPECT_EQ(written.size(), QSize(128, 72));
  p.file_path = (dir.path() + "/missing/shot.png").toStdWString();
  EXPECT_FALSE(f.shots->save(p, f.state));
  p.file_path = (dir.path() + "/shot2.png").toStdWString();
  p.kind = 9;
  EXPECT_FALSE(f.shots->save(p, f.state));
}

}  // namespace
}  // namespace quorlitex

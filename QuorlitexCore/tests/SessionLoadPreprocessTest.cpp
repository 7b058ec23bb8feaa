// A session's parts are pre-processed when it is opened: parts that fail are logged, marked
// invalid and their components excluded, the bounding box covers the rest; a cancel during
// the pre-processing cancels the load.
#include <gtest/gtest.h>
#include <xmmintrin.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/WarningRecorder.h"
#include "foundation/logging/Logger.h"
#include "QuorlitexCore/tests/QuietObserver.h"

namespace {

using namespace QuorlitexCore;
namespace fs = std::filesystem;

class NoOptions final : public OptionsAccess {};

// A saved session of three parts: a unit cube and two cubes far below the short-edge
// length, which collapse when pre-processed.
class SessionLoadPreprocess : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("load-preprocess-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    controller = IO::make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, nullptr,
                                        nullptr, SupportedFileTypes(), nullptr, nullptr);
    auto session = create_session();
    session->reset_domains();
    KestGeometry::KestMesh& mesh = session->m_model;
    using namespace KestGeometryTest;
    add_test_part(mesh, make_cube(1.0, FaceStyle::Polygons), "cube");
    add_test_part(mesh, make_cube(0.0001, FaceStyle::Polygons), "speck");
    // Placed far off: a box that still covered it would be ten times too large.
    add_test_part(mesh, make_cube(0.0001, FaceStyle::Polygons), "dust",
                  KestMath::Transformation(1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 0, 0, 0, 1));
    for (KestGeometry::KestPart& p : mesh.m_parts) {
      p.mesh.m_state = 2;
      p.import_root = 0;
    }
    mesh.ensure_root_assembly("root");
    mesh.set_current_state(2);
    file = folder / "parts.qxs3";
    controller->save_session(file, *session, options);
  }
  void TearDown() override {
    KestUtil::set_logger(nullptr);
    fs::remove_all(folder);
  }

  fs::path folder;
  fs::path file;
  std::unique_ptr<IO::IOControllerImpl> controller;
  StandardTableList tables;
  QuorlitexCoreTest::InlineObserver observer;
  NoOptions options;
  std::vector<std::wstring> lines;
};

TEST_F(SessionLoadPreprocess, FailingPartsAreLoggedInvalidAndExcluded) {
  KestUtil::set_logger(std::make_unique<QuorlitexCoreTest::RecordingLogger>(lines, L"KestGeometry"));
  const auto session = controller->open_session(file, tables, observer, options);
  ASSERT_TRUE(session);
  const KestGeometry::KestMesh& mesh = session->m_model;
  EXPECT_EQ(mesh.m_invalid_parts, (std::set<int>{1, 2}));
  EXPECT_EQ(mesh.m_excluded_components, (std::set<int>{1, 2}));
  EXPECT_EQ(mesh.current_state(), 2);
  EXPECT_EQ(mesh.m_parts[1].mesh.m_faces.size(), 6u);  // the part's own mesh is kept
  // The bounding box covers the cube only, once the failing parts are excluded.
  const KestMath::BoundingBox& box = mesh.bounding_box();
  EXPECT_EQ((std::vector<double>{box.xmin, box.ymin, box.zmin, box.xmax, box.ymax, box.zmax}),
            (std::vector<double>{0, 0, 0, 1, 1, 1}));
  // Every surface and face of a part's own mesh names its part.
  for (std::size_t i = 0; i < mesh.m_parts.size(); ++i) {
    for (const auto& surface : mesh.m_parts[i].mesh.m_surfaces)
      EXPECT_EQ(surface.part, static_cast<int>(i));
    for (const auto& face : mesh.m_parts[i].mesh.m_faces) EXPECT_EQ(face.part, static_cast<int>(i));
  }
  EXPECT_EQ(lines, (std::vector<std::wstring>{
                       L"Part speck becomes invalid after pre-processing and will be excluded!",
                       L"Part dust becomes invalid after pre-processing and will be excluded!",
                       L"Could not pre-process part 1: 'speck'.<br />\nCould not pre-process "
                       L"part 2: 'dust'."}));
}

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushAndDenormalsToZero = 0x8040u;
#endif

void expect_same_scene(const KestElectrics::MeshRayScene& a, const KestElectrics::MeshRayScene& b) {
  EXPECT_EQ(a.is_built(), b.is_built());
  EXPECT_EQ(a.uses_compact_mesh(), b.uses_compact_mesh());
  EXPECT_EQ(a.triangle_map(), b.triangle_map());
  EXPECT_EQ(a.face_boxes(), b.face_boxes());
  EXPECT_EQ(a.bounds(), b.bounds());
}

// The scene over the part meshes is built beside the pre-processing (which gives two parts
// up); it is the scene a build after the refresh makes, and it still holds the given-up parts.
TEST_F(SessionLoadPreprocess, TheSceneBuiltBesideThePreprocessingIsTheSceneBuiltAfterIt) {
#if defined(__x86_64__) || defined(__i386__)
  const unsigned control = _mm_getcsr();
  _mm_setcsr(control & ~kFlushAndDenormalsToZero);
#endif
  auto session = controller->open_session(file, tables, observer, options);
  ASSERT_TRUE(session);
#if defined(__x86_64__) || defined(__i386__)
  // The opening thread gets the flags a build there would have set.
  EXPECT_EQ(_mm_getcsr() & kFlushAndDenormalsToZero, kFlushAndDenormalsToZero);
  _mm_setcsr(control);
#endif
  EXPECT_EQ(session->m_model.m_invalid_parts, (std::set<int>{1, 2}));
  const KestElectrics::MeshRayScene& opened = session->m_ray_scene;
  ASSERT_TRUE(opened.is_built());
  EXPECT_FALSE(opened.uses_compact_mesh());
  EXPECT_EQ(opened.triangle_map().size(), 36u);  // three cubes of twelve triangles
  KestElectrics::MeshRayScene after;
  after.build(session->m_model, false);
  expect_same_scene(opened, after);
  const auto hit = opened.intersect({0.5, 0.5, 5.0}, {0.0, 0.0, -1.0}, 0.0f, 10.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_FLOAT_EQ(hit->distance, 4.0f);

  // The refresh says whether it built the scene: over the part meshes only.
  for (const bool initialised : {true, false}) {
    SCOPED_TRACE(initialised);
    auto again = controller->open_session(file, tables, observer, options);
    for (KestGeometry::KestPart& p : again->m_model.m_parts) p.initialized = initialised;
    KestElectrics::MeshRayScene scene;
    EXPECT_EQ(IO::refresh_loaded_session(*again, observer.cancel_state(), &scene), initialised);
    EXPECT_EQ(scene.is_built(), initialised);
    EXPECT_FALSE(IO::refresh_loaded_session(*again, observer.cancel_state()));
  }
}

// Cancelled while the first failing part is given up: the load ends as cancelled and
// nothing is reported.
TEST_F(SessionLoadPreprocess, CancelDuringPreprocessingCancelsTheLoad) {
  KestUtil::set_logger(std::make_unique<QuorlitexCoreTest::RecordingLogger>(
      lines, L"KestGeometry", KestUtil::Logger::Warning, &observer.cancel_state().cancelled));
  EXPECT_THROW(controller->open_session(file, tables, observer, options), CoreOperationCancelled);
  EXPECT_EQ(lines, (std::vector<std::wstring>{
                       L"Part speck becomes invalid after pre-processing and will be excluded!"}));
}

}  // namespace

// The faces of an opened session's combined mesh are triangulated on helpers while the blocks
// after the geometry are parsed: the triangles, the failed faces and their log lines are
// those of triangulating in the refresh, also when the read is cancelled or fails on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestGeometry/tests/support/TriangulationLog.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace QuorlitexCore;
namespace fs = std::filesystem;

class NoOptions final : public OptionsAccess {};

struct Opened {
  std::vector<std::vector<KestGeometry::kest_Triangle>> triangles;
  std::vector<std::wstring> lines;
  std::vector<int> fan_of_halfedge;
  std::vector<std::vector<int>> fans;  // the half-edge ids of every fan
  // What the refresh links: the surfaces' parts, the part index lists.
  std::vector<int> surface_parts;
  std::vector<std::pair<int, int>> global_surfaces;
  std::vector<std::vector<int>> component_surfaces, part_components;
};

Opened faces_of(const Session& session, std::vector<std::wstring> lines) {
  Opened opened;
  const KestGeometry::KestMesh& mesh = session.m_model;
  for (const KestGeometry::kest_Face& f : mesh.m_faces) opened.triangles.push_back(f.triangles);
  opened.lines = std::move(lines);
  for (const KestGeometry::kest_Halfedge& h : mesh.m_halfedges) opened.fan_of_halfedge.push_back(h.edge_fan);
  for (const KestGeometry::EdgeFan& fan : mesh.m_edge_fans) {
    std::vector<int>& ids = opened.fans.emplace_back();
    for (const KestGeometry::kest_Halfedge* h : fan) ids.push_back(h->id);
  }
  for (const auto& surface : mesh.m_surfaces) opened.surface_parts.push_back(surface.part);
  opened.global_surfaces = mesh.m_global_surfaces;
  for (const auto& c : mesh.m_components)
    opened.component_surfaces.emplace_back(c.surface_ids.begin(), c.surface_ids.end());
  for (const auto& p : mesh.m_parts) opened.part_components.push_back(p.component_indices);
  return opened;
}

// A saved session of 120 placed cubes in state 3 (720 faces, shared out over several
// helpers); every seventh face has its normal turned over, so that its loop runs clockwise
// and every attempt to triangulate it fails. The faces of each pair of neighbouring cubes
// are partners, so that their edges are grouped into fans.
class SessionFacesAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("faces-ahead-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<KestGeometry::Vec3> offsets;
    for (int i = 0; i < 120; ++i) offsets.emplace_back(2.0 * (i % 12), 2.0 * (i / 12), 0.0);
    auto session = QuorlitexCoreTest::combined_session(
        {{KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), 0, {}, {}, offsets}});
    session->reset_domains();
    KestGeometry::KestMesh& mesh = session->m_model;
    ASSERT_EQ(mesh.current_state(), 3);
    ASSERT_EQ(mesh.m_faces.size(), 720u);
    for (std::size_t i = 3; i < mesh.m_faces.size(); i += 7) {
      KestGeometry::Vec3& n = mesh.m_faces[i].normal;
      n = KestGeometry::Vec3(-n.x, -n.y, -n.z);
    }
    for (std::size_t i = 0; i + 6 < mesh.m_faces.size(); i += 12) {
      for (std::size_t k = i; k < i + 6; ++k) {
        mesh.m_faces[k].partner = mesh.m_faces[k + 6].id;
        mesh.m_faces[k + 6].partner = mesh.m_faces[k].id;
      }
    }
    // Stored links that the refresh makes anew: surfaces without their part, the part
    // index lists in reverse.
    for (auto& surface : mesh.m_surfaces) surface.part = -1;
    std::reverse(mesh.m_global_surfaces.begin(), mesh.m_global_surfaces.end());
    for (auto& c : mesh.m_components) std::reverse(c.surface_ids.begin(), c.surface_ids.end());
    for (auto& p : mesh.m_parts) std::reverse(p.component_indices.begin(), p.component_indices.end());
    file = folder / "cubes.qxs3";
    IO::save_qxs3({file}, *session);
    serial = open_serially();
    ASSERT_EQ(serial.lines.size(), 103u);  // faces 3, 10, ..., 717
    ASSERT_FALSE(serial.fans.empty());
    ASSERT_EQ(serial.surface_parts, std::vector<int>(mesh.m_surfaces.size(), 0));
    ASSERT_FALSE(serial.global_surfaces.empty());
    ASSERT_NE(serial.global_surfaces, mesh.m_global_surfaces);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The file read and refreshed with the faces triangulated in the refresh.
  Opened open_serially() {
    KestGeometryTest::TriangulationLog log;
    KestUtil::ProgressObserver::CancelState cancel;
    auto session = IO::load_qxs3({file}, factory, cancel);
    IO::refresh_loaded_session(*session, cancel);
    return faces_of(*session, log.lines);
  }

  fs::path folder;
  fs::path file;
  SessionFactoryImpl factory;
  Opened serial;
};

void expect_same(const Opened& a, const Opened& b) {
  ASSERT_EQ(a.triangles.size(), b.triangles.size());
  for (std::size_t i = 0; i < a.triangles.size(); ++i) EXPECT_EQ(a.triangles[i], b.triangles[i]) << i;
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.fan_of_halfedge, b.fan_of_halfedge);
  EXPECT_EQ(a.fans, b.fans);
  EXPECT_EQ(a.surface_parts, b.surface_parts);
  EXPECT_EQ(a.global_surfaces, b.global_surfaces);
  EXPECT_EQ(a.component_surfaces, b.component_surfaces);
  EXPECT_EQ(a.part_components, b.part_components);
}

TEST_F(SessionFacesAhead, TrianglesAndFailuresAreThoseOfTheRefresh) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    KestGeometryTest::TriangulationLog log;
    KestUtil::ProgressObserver::CancelState cancel;
    IO::FacesTriangulatedAhead ahead(cancel);
    auto session = IO::load_qxs3({file}, factory, cancel, IO::session_block_readers(), &ahead);
    ASSERT_TRUE(session);
    EXPECT_TRUE(ahead.holds(session->m_model));
    EXPECT_TRUE(log.lines.empty());  // written when the refresh takes them
    IO::refresh_loaded_session(*session, cancel, nullptr, &ahead);
    EXPECT_FALSE(ahead.holds(session->m_model));
    expect_same(faces_of(*session, log.lines), serial);
  }
  // The open of the controller goes the same way.
  KestGeometryTest::TriangulationLog log;
  const auto controller = IO::make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr,
                                                 nullptr, nullptr, SupportedFileTypes(), nullptr,
                                                 nullptr);
  StandardTableList tables;
  QuorlitexCoreTest::InlineObserver observer;
  NoOptions options;
  const auto session = controller->open_session(file, tables, observer, options);
  ASSERT_TRUE(session);
  expect_same(faces_of(*session, log.lines), serial);
}

// The links go to whichever comes to them first, a helper ending its own work or the refresh:
// where the refresh asks before a helper has claimed them, no helper writes them afterwards,
// and the refresh makes them. Either way the open ends as the serial one; the rounds ask at
// once, after a pause (the helpers have ended) and with the refresh asking on its own.
TEST_F(SessionFacesAhead, LinksAreMadeOnceByWhicheverComesFirst) {
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    KestGeometryTest::TriangulationLog log;
    KestUtil::ProgressObserver::CancelState cancel;
    IO::FacesTriangulatedAhead ahead(cancel);
    auto session = IO::load_qxs3({file}, factory, cancel, IO::session_block_readers(), &ahead);
    ASSERT_TRUE(session);
    if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (round % 3 != 2) {
      const bool made = ahead.take_links();
      if (!made) {
        // Left to the caller: a helper coming now writes nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const auto& surface : session->m_model.m_surfaces) ASSERT_EQ(surface.part, -1);
      } else {
        for (const auto& surface : session->m_model.m_surfaces) ASSERT_EQ(surface.part, 0);
      }
      EXPECT_FALSE(ahead.take_links());  // taken once
    }
    IO::refresh_loaded_session(*session, cancel, nullptr, &ahead);
    expect_same(faces_of(*session, log.lines), serial);
  }
}

// A cancel while the later blocks are read (the helpers may stop between runs of faces, or
// have ended): the refresh afterwards still ends with the triangles, lines and edge fans of
// the serial refresh; one still standing when the refresh runs leaves no fans, as there. A
// read that fails after the helpers started leaves once they have ended.
TEST_F(SessionFacesAhead, CancelledOrFailedReadsEndAsWithout) {
  for (const int cancelled_in : {1, 2, 4}) {
    SCOPED_TRACE(cancelled_in);
    KestGeometryTest::TriangulationLog log;
    KestUtil::ProgressObserver::CancelState cancel;
    IO::SessionBlockReaders readers = IO::session_block_readers();
    const IO::BlockReader real = readers[static_cast<std::size_t>(cancelled_in)];
    readers[static_cast<std::size_t>(cancelled_in)] = [&cancel, real](Session& s, IO::BlockInputArchive& a) {
      cancel.set_cancelled();
      real(s, a);
    };
    IO::FacesTriangulatedAhead ahead(cancel);
    auto session = IO::load_qxs3({file}, factory, cancel, readers, &ahead);
    ASSERT_TRUE(session);
    ASSERT_TRUE(ahead.holds(session->m_model));
    cancel.set_cancelled(false);
    IO::refresh_loaded_session(*session, cancel, nullptr, &ahead);
    expect_same(faces_of(*session, log.lines), serial);
  }
  {
    KestGeometryTest::TriangulationLog log;
    KestUtil::ProgressObserver::CancelState cancel;
    IO::FacesTriangulatedAhead ahead(cancel);
    auto session = IO::load_qxs3({file}, factory, cancel, IO::session_block_readers(), &ahead);
    ASSERT_TRUE(session);
    ahead.settle();          // the helpers have ended, their fans whole
    cancel.set_cancelled();  // after the read, before the refresh
    IO::refresh_loaded_session(*session, cancel, nullptr, &ahead);
    const Opened opened = faces_of(*session, log.lines);
    EXPECT_TRUE(opened.fans.empty());
    EXPECT_EQ(opened.fan_of_halfedge, std::vector<int>(opened.fan_of_halfedge.size(), -1));

    KestGeometryTest::TriangulationLog serial_log;
    KestUtil::ProgressObserver::CancelState serial_cancel;
    auto serial_session = IO::load_qxs3({file}, factory, serial_cancel);
    serial_cancel.set_cancelled();
    IO::refresh_loaded_session(*serial_session, serial_cancel);
    EXPECT_EQ(faces_of(*serial_session, serial_log.lines).fans, opened.fans);
  }

  // The file cut inside its results block (block 3 of 5).
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::int64_t results_at = 0;
  std::memcpy(&results_at, bytes.data() + 12 + 3 * 16, 8);
  ASSERT_GT(results_at, 0);
  const fs::path cut = folder / "cut.qxs3";
  {
    std::ofstream out(cut, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(results_at + 40));
  }
  for (int round = 0; round < 3; ++round) {
    KestUtil::ProgressObserver::CancelState cancel;
    IO::FacesTriangulatedAhead ahead(cancel);
    EXPECT_THROW(IO::load_qxs3({cut}, factory, cancel, IO::session_block_readers(), &ahead),
                 IO::SessionReadFailure);
  }
}

// A session below state 3 has no faces to triangulate: nothing is handed out.
TEST_F(SessionFacesAhead, NothingHandedOutBelowState3) {
  KestUtil::ProgressObserver::CancelState cancel;
  auto session = IO::load_qxs3({file}, factory, cancel);
  session->m_model.set_current_state(2);
  const fs::path low = folder / "low.qxs3";
  IO::save_qxs3({low}, *session);
  IO::FacesTriangulatedAhead ahead(cancel);
  auto loaded = IO::load_qxs3({low}, factory, cancel, IO::session_block_readers(), &ahead);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->m_model.current_state(), 2);
  EXPECT_FALSE(ahead.holds(loaded->m_model));
}

}  // namespace

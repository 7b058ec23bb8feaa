// Removal of the parts an old session file lists as deleted.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace {

using namespace QuorlitexCore;
using QuorlitexCore::IO::kUnstoredProductVersion;
using KestGeometry::KestMesh;

// Parts 0..4; parts 0, 2 and 4 are placed by components 0, 1 and 2 and have one compact
// face and one global surface each, listed from part 4 down to part 0. Parts 1 and 3 are
// left over (nothing places them).
std::unique_ptr<Session> session_with_five_parts() {
  auto session = std::make_unique<Session>(kSessionFormatVersion, kUnstoredProductVersion);
  KestMesh& mesh = session->m_model;
  KestGeometry::KestAssembly& root = mesh.m_assemblies.emplace_back();
  root.set_index(0);
  root.set_root(true);
  for (int i = 0; i < 5; ++i) {
    KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
    part.id = i;
    part.import_root = 0;
    part.name = "P" + std::to_string(i);
    const int s = part.mesh.add_surface(0, 0, i, 0, 0, 1, 0, 0, 0, -1, i, 0);
    part.mesh.add_face(s, 0, i, KestGeometry::Plane, -1);
  }
  for (int part : {0, 2, 4}) {
    mesh.m_components.emplace_back(part, 0, KestMath::Transformation(), KestGeometry::Vec3(), std::nullopt);
    const int c = static_cast<int>(mesh.m_components.size()) - 1;
    root.add_child(c, false);
    root.insert_component_index(c);
    root.insert_part_index(part);
  }
  mesh.reset_part_index_lists();
  for (int c : {2, 1, 0}) {
    const int part = mesh.m_components[static_cast<std::size_t>(c)].part_index;
    KestGeometry::BrepSurfaceData& surface = mesh.m_surfaces.emplace_back();
    surface.type = KestGeometry::Plane;
    surface.part = part;
    surface.component = c;
    KestGeometry::kest_Face& face = mesh.m_faces.emplace_back();
    face.id = static_cast<int>(mesh.m_faces.size()) - 1;
    face.surface = static_cast<int>(mesh.m_surfaces.size()) - 1;
    face.component = c;
    face.part = part;
  }
  return session;
}

TEST(SessionPartRemoval, DeletedPartsGoAndLaterPartIndicesMoveDown) {
  auto session = session_with_five_parts();
  session->remove_deleted_parts({1, 3});
  const KestMesh& mesh = session->m_model;
  ASSERT_EQ(mesh.m_parts.size(), 3u);
  std::vector<std::string> names;
  for (const KestGeometry::KestPart& p : mesh.m_parts) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"P0", "P2", "P4"}));
  // Faces and surfaces of parts 4, 2, 0.
  std::vector<int> face_parts;
  std::vector<int> surface_parts;
  for (const auto& f : mesh.m_faces) face_parts.push_back(f.part);
  for (const auto& s : mesh.m_surfaces) surface_parts.push_back(s.part);
  EXPECT_EQ(face_parts, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(surface_parts, (std::vector<int>{2, 1, 0}));
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(mesh.m_components[c].part_index, static_cast<int>(c));
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(mesh.m_parts[p].id, static_cast<int>(p));
    EXPECT_EQ(mesh.m_parts[p].mesh.m_faces[0].part, static_cast<int>(p));
  }
}

TEST(SessionPartRemoval, EmptySetRunsNoCheckAndBrokenReferencesThrow) {
  auto session = session_with_five_parts();
  session->m_model.m_components[0].part_index = 99;  // would fail the reference check
  EXPECT_NO_THROW(session->remove_deleted_parts({}));
  EXPECT_EQ(session->m_model.m_parts.size(), 5u);
  EXPECT_THROW(session->remove_deleted_parts({1}), CoreOperationError);
  EXPECT_EQ(session->m_model.m_parts.size(), 5u);
}

// Components naming global surfaces that do not exist yet (an old file's table is built
// after loading) do not stop the removal; a board net naming a missing component does, in words.
TEST(SessionPartRemoval, TheOpenedSessionsIntegrityCheckDecides) {
  auto session = session_with_five_parts();
  for (auto& c : session->m_model.m_components) c.surface_ids = {0, 7};
  session->m_model.m_global_surfaces.clear();
  EXPECT_NO_THROW(session->remove_deleted_parts({1, 3}));
  EXPECT_EQ(session->m_model.m_parts.size(), 3u);

  auto broken = session_with_five_parts();
  KestECAD::EdaNet& net = broken->m_eda_mesh_data.nets.emplace_back();
  net.pairs.insert({7, 0});
  EXPECT_THROW(broken->remove_deleted_parts({1}), CoreOperationError);
  EXPECT_EQ(broken->m_model.m_parts.size(), 5u);
}

}  // namespace

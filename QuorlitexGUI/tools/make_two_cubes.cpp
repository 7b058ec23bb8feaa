// Writes the test session "two_cubes.qxs3": two unit cubes, at x = 0 and x = 2, as one part
// placed twice, with the program's own session writer.
//   make_two_cubes <output path>
#include <cstdio>
#include <exception>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.qxs3>\n", argv[0]);
    return 2;
  }
  try {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();  // the global domain, as every session of the program has
    KestGeometry::KestMesh& mesh = session->m_model;
    quorlitex::testing::add_scene_part(
        mesh, KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), "cube", -1,
        {quorlitex::testing::translation(0, 0, 0), quorlitex::testing::translation(2, 0, 0)});
    quorlitex::testing::finish_scene_mesh(mesh, {});
    // Surface records come with the combined mesh (state 3): none referred to before it.
    for (KestGeometry::KestComponent& component : mesh.m_components) component.surface_ids.clear();
    mesh.recompute_bounding_box();
    QuorlitexCore::IO::save_qxs3({argv[1]}, *session);
    // The file must read back.
    QuorlitexCore::SessionFactoryImpl factory;
    KestUtil::ProgressObserver::CancelState cancel;
    if (!QuorlitexCore::IO::load_qxs3({argv[1]}, factory, cancel)) {
      std::fprintf(stderr, "%s cannot be read back\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

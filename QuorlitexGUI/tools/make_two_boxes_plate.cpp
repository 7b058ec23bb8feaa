// Writes the analysis test sessions with the program's own session writer:
//   two_boxes_plate.qxs3          an insulating plate 40 x 20 x 2 mm (CTI 600) with two
//                                 conductive 5 mm cubes standing on it 4.0 mm apart, one net
//                                 per cube (230 V each), "Default Configuration" with its
//                                 "MCAD" context selected, clearance and every material group
//                                 required 5.0 mm, no results;
//   two_boxes_plate_results.qxs3  the same after one computation of all sources, clearance
//                                 and creepage;
//   two_boxes_plate_parts.qxs3    the first with its parts initialised, as after an import:
//                                 the display draws the part meshes and picks global
//                                 surfaces, which the nets hold besides their faces.
//   make_two_boxes_plate <output folder>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <vector>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/IO/AutoSaveType.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "electrics/src/Configurations/Config.h"

namespace {

using namespace QuorlitexCore;

bool save_and_check(const std::filesystem::path& path, const Session& session) {
  IO::save_qxs3({path}, session);
  SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  if (!IO::load_qxs3({path}, factory, cancel)) {
    std::fprintf(stderr, "%s cannot be read back\n", path.c_str());
    return false;
  }
  return true;
}

// One computation of all sources, both kinds; every path must be 4.0 mm long.
bool compute(Session& session) {
  using KestElectrics::ComputationOptions;
  session.current_domain().configs().front().set_computation_options(ComputationOptions{
      ComputationOptions::AllSources, std::nullopt,
      ComputationOptions::Base | ComputationOptions::Clearance | ComputationOptions::Creepage});
  session.m_ray_scene.build(session.m_model, false);
  if (!session.m_ray_scene.uses_compact_mesh()) {
    std::fprintf(stderr, "the ray scene does not use the combined mesh\n");
    return false;
  }
  const ComputationRequest request = build_computation_request(session);
  ComputationControllerImpl controller;
  controller.apply_options(ComputationSettings{1, 0.4, 0.4, false});
  controller.auto_save_signal.connect([](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  QuorlitexCoreTest::QuietObserver observer;
  controller.compute(session, observer, nullptr, request);
  const ComputationResults* results = session.find_computation_results(request.key);
  if (observer.finish_state() != KestUtil::FinishState::Ok || !results || results->paths.empty()) {
    std::fprintf(stderr, "the computation stored no paths\n");
    return false;
  }
  bool clearance = false, creepage = false;
  for (const auto& path : results->paths) {
    std::printf("%s path %d -> %d: %.4f mm\n", std::isinf(path.path.groove_width) ? "clearance" : "creepage",
                path.first_entity, path.second_entity, path.path.length);
    const double length = path.path.length;
    if (std::abs(length - 4.0) > 0.05) {
      std::fprintf(stderr, "a path is %.4f mm long\n", length);
      return false;
    }
    (std::isinf(path.path.groove_width) ? clearance : creepage) = true;
  }
  if (!clearance || !creepage) {
    std::fprintf(stderr, "clearance %d, creepage %d\n", clearance, creepage);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path folder(argv[1]);
    // The nets name faces of the combined mesh only: the ray scene, the picking and the
    // display work on it, as before part pre-processing.
    std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(false);
    if (!save_and_check(folder / "two_boxes_plate.qxs3", *session)) return 1;
    if (!compute(*session)) return 1;
    if (!save_and_check(folder / "two_boxes_plate_results.qxs3", *session)) return 1;
    session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
    if (!save_and_check(folder / "two_boxes_plate_parts.qxs3", *session)) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

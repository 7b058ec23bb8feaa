// Writes the analysis test sessions with the program's own session writer:
//   two_boxes_plate.qxs3          an insulating plate 40 x 20 x 2 mm (CTI 600) with two
//                                 conductive 5 mm cubes standing on it 4.0 mm apart, one net
//                                 per cube (230 V each), "Default Configuration" with its
//                                 "MCAD" context selected, clearance and every material group
//                                 required 5.0 mm, no results;
//   two_boxes_plate_results.qxs3  the same after one computation of all sources, clearance
//                                 and creepage.
//   make_two_boxes_plate <output folder>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <vector>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Config/PairRequirements.h"
#include "QuorlitexCore/src/IO/AutoSaveType.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace QuorlitexCore;

constexpr int kPlateCti = 600;
constexpr double kRequired = 5.0;

std::unique_ptr<Session> make_session() {
  KestElectricsTest::PlateSpec spec;
  spec.width = 40.0;
  spec.depth = 20.0;
  spec.thickness = 2.0;
  // x 13..18 and 22..27: 4.0 mm apart, centred on the plate.
  spec.standing = {{13.0, 18.0, 7.5, 12.5, 5.0}, {22.0, 27.0, 7.5, 12.5, 5.0}};

  auto session = create_session();
  session->m_model = KestElectricsTest::make_plate_with_bosses(spec);
  KestGeometry::KestMesh& mesh = session->m_model;
  const char* names[] = {"plate", "box A", "box B"};
  for (std::size_t p = 0; p < mesh.m_parts.size() && p < 3; ++p) {
    mesh.m_parts[p].name = names[p];
    mesh.m_parts[p].tag = p == 0 ? kPlateCti : -1;
    // The nets name faces of the combined mesh only: the ray scene, the picking and the
    // display work on it, as before part pre-processing.
    mesh.m_parts[p].initialized = false;
  }
  // Each component lists its faces of the combined mesh (the display draws them).
  for (KestGeometry::KestComponent& component : mesh.m_components) component.related_ids.clear();
  for (const KestGeometry::kest_Face& f : mesh.m_faces)
    if (f.component >= 0 && static_cast<std::size_t>(f.component) < mesh.m_components.size())
      mesh.m_components[static_cast<std::size_t>(f.component)].related_ids.insert(f.id);
  // The fixture names cube k's faces by partner key k; the domain writes them anew.
  std::vector<std::set<int>> box_faces(2);
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    if (f.attribute == 0 && f.partner_key >= 0 && f.partner_key < 2)
      box_faces[static_cast<std::size_t>(f.partner_key)].insert(f.id);
    else if (f.attribute > 0)
      f.attribute = kPlateCti;
  }

  session->reset_domains();
  Meta::ConductiveElementData elements;
  for (std::set<int>& faces : box_faces) elements.elements.emplace_back(std::move(faces), std::set<int>{});
  session->set_conductive_element_data(std::move(elements));
  KestElectrics::Domain& domain = session->current_domain();
  auto& nets = domain.electric_nets();
  const wchar_t* net_names[] = {L"Box A", L"Box B"};
  for (std::size_t k = 0; k < nets.nets().size(); ++k) {
    KestElectrics::ElectricNet& net = nets.nets()[k];
    net.set_name(net_names[k]);
    net.set_kind_potential();
    net.set_rated_voltage_raw(23000);  // 230 V
  }
  nets.rebuild_entities();
  nets.assign_to_mesh();
  domain.set_has_valid_nets(true);

  make_config_controller()->create_default_configurations(*session);
  KestElectrics::Config& config = domain.configs().front();
  KestElectrics::Context& context = config.contexts().front();
  context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
  SessionView& view = session->m_session_view;
  view.select_domain(domain.uid());
  view.select_config(config.uid());
  view.select_context(context.uid());
  const OptionsAccess options;
  for (const KestElectrics::ElectricEntityId source : {0, 1}) {
    view.select_source_id(source);
    const KestElectrics::ElectricEntityId target = 1 - source;
    std::vector<PairEditItem> items{{KestElectrics::Context::Clearance, target}};
    for (int index = KestElectrics::Context::CreepageI; index <= KestElectrics::Context::CreepageIIIb; ++index)
      items.push_back({index, target});
    for (const PairEditItem& item : items) set_pair_requirements(*session, source, {item}, kRequired, options);
  }
  view.select_source_id(0);
  return session;
}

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
    std::unique_ptr<Session> session = make_session();
    if (!save_and_check(folder / "two_boxes_plate.qxs3", *session)) return 1;
    if (!compute(*session)) return 1;
    if (!save_and_check(folder / "two_boxes_plate_results.qxs3", *session)) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

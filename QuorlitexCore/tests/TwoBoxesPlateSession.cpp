/*
 * Builds a complete session in memory: the mesh first, then the conductive elements, the nets, the
 * default configuration and finally the required distances. The order matters, because each stage
 * works on what the one before it left in the session. Faces are grouped by cube before the domain
 * is reset, and nets get their names and voltages before they are written to the mesh. The view's
 * selection is set before the pair requirements are entered.
 */
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"

#include <set>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Config/PairRequirements.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace QuorlitexCoreTest {

using namespace QuorlitexCore;

namespace {

// Used both as the plate part's tag and as the attribute of its faces, so the two agree.
constexpr int kPlateCti = 600;

}  // namespace

std::unique_ptr<Session> make_two_boxes_plate_session(bool parts_initialised) {
  KestElectricsTest::PlateSpec spec;
  spec.width = 40.0;
  spec.depth = 20.0;
  spec.thickness = 2.0;
  // The cubes span x 13..18 and 22..27, which leaves the gap of 22 - 18 = 4.0 mm, centred on the
  // 40 mm plate.
  spec.standing = {{13.0, 18.0, 7.5, 12.5, 5.0}, {22.0, 27.0, 7.5, 12.5, 5.0}};

  auto session = create_session();
  session->m_model = KestElectricsTest::make_plate_with_bosses(spec);
  KestGeometry::KestMesh& mesh = session->m_model;
  const char* names[] = {"plate", "box A", "box B"};
  for (std::size_t p = 0; p < mesh.m_parts.size() && p < 3; ++p) {
    mesh.m_parts[p].name = names[p];
    mesh.m_parts[p].tag = p == 0 ? kPlateCti : -1;
    mesh.m_parts[p].initialized = parts_initialised;
  }
  // Each component lists its faces of the combined mesh (the display draws them).
  for (KestGeometry::KestComponent& component : mesh.m_components) component.related_ids.clear();
  for (const KestGeometry::kest_Face& f : mesh.m_faces)
    if (f.component >= 0 && static_cast<std::size_t>(f.component) < mesh.m_components.size())
      mesh.m_components[static_cast<std::size_t>(f.component)].related_ids.insert(f.id);
  // The fixture names cube k's faces by partner key k; the domain writes them anew. With the
  // parts initialised each element also holds its cube's global surfaces, as meta-data
  // application leaves them: the display then picks global surfaces, not faces.
  std::vector<std::set<int>> box_faces(2), box_surfaces(2);
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    // The bounds on the partner key protect the two-element vectors, which are indexed by it.
    if (f.attribute == 0 && f.partner_key >= 0 && f.partner_key < 2) {
      box_faces[static_cast<std::size_t>(f.partner_key)].insert(f.id);
      if (parts_initialised) box_surfaces[static_cast<std::size_t>(f.partner_key)].insert(f.surface);
    } else if (f.attribute > 0) {
      f.attribute = kPlateCti;
    }
  }

  session->reset_domains();
  Meta::ConductiveElementData elements;
  // Element k takes over cube k's faces, so the order of the elements fixes which cube is called
  // Box A.
  for (std::size_t k = 0; k < box_faces.size(); ++k)
    elements.elements.emplace_back(std::move(box_faces[k]), std::move(box_surfaces[k]));
  session->set_conductive_element_data(std::move(elements));
  KestElectrics::Domain& domain = session->current_domain();
  auto& nets = domain.electric_nets();
  const wchar_t* net_names[] = {L"Box A", L"Box B"};
  // `net_names` has two entries, so the session must yield no more than one net per cube.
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
  // Requirements are entered from both sides, 0 to 1 and 1 to 0, so the pair has them whichever
  // cube is the source.
  for (const KestElectrics::ElectricEntityId source : {0, 1}) {
    view.select_source_id(source);
    const KestElectrics::ElectricEntityId target = 1 - source;
    std::vector<PairEditItem> items{{KestElectrics::Context::Clearance, target}};
    for (int index = KestElectrics::Context::CreepageI; index <= KestElectrics::Context::CreepageIIIb; ++index)
      items.push_back({index, target});
    for (const PairEditItem& item : items) set_pair_requirements(*session, source, {item}, kTwoBoxesRequired, options);
  }
  // The loop ends with source 1 selected, so the selection is put back to 0.
  view.select_source_id(0);
  return session;
}

}  // namespace QuorlitexCoreTest

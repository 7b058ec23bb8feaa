#pragma once
// A session over an insulating board of the electrics tests: one potential net per conductive
// patch and a configuration whose standard-table context requires `requirement` for clearance
// and creepage between the patches, selected in the view. Patch 0 is the only source, or with
// `every_patch_a_source` each patch is. Used by tests and benchmarks.

#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace QuorlitexCoreTest {

struct SessionBoard {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  std::deque<KestElectrics::ConductiveElement> elements;
  KestElectrics::Domain* domain = nullptr;
  KestElectrics::Config* config = nullptr;

  SessionBoard(const KestElectricsTest::BoardSpec& spec, double requirement,
               bool every_patch_a_source = false) {
    session->m_model = KestElectricsTest::make_board(spec);
    // The board names patch k's faces by net index k; the domain writes them anew.
    std::vector<std::set<int>> patch_faces(spec.patches.size());
    for (const KestGeometry::kest_Face& f : session->m_model.m_faces)
      if (f.attribute == 0 && f.partner_key >= 0 &&
          static_cast<std::size_t>(f.partner_key) < patch_faces.size())
        patch_faces[static_cast<std::size_t>(f.partner_key)].insert(f.id);
    session->reset_domains();
    domain = &session->current_domain();
    auto& nets = domain->electric_nets();
    for (const std::set<int>& faces : patch_faces) {
      auto& element = elements.emplace_back(faces, std::set<int>{});
      nets.nets()
          .emplace_back(KestElectrics::ConductiveElementList{element})
          .set_type_flag(3);  // potential
    }
    nets.rebuild_entities();
    nets.assign_to_mesh();
    domain->set_has_valid_nets(true);

    config = &domain->configs().emplace_back(L"Configuration");
    KestElectrics::Context context(L"Standard", KestElectrics::Context::StandardTable);
    std::vector<KestElectrics::EntityRef> sources, others;
    for (std::size_t k = 0; k < spec.patches.size(); ++k)
      (k == 0 || every_patch_a_source ? sources : others)
          .emplace_back(nets.entity(static_cast<int>(k)));
    context.set_entities(sources, others);
    context.set_cti_classes(
        {KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    const int n = static_cast<int>(spec.patches.size());
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        context.set_value(1, a, b, requirement);
        for (int index = 3; index <= 6; ++index) context.set_value(index, a, b, requirement);
      }
    }
    config->add_context(std::move(context));
    using KestElectrics::ComputationOptions;
    config->set_computation_options(ComputationOptions{
        ComputationOptions::AllSources, std::nullopt,
        ComputationOptions::Base | ComputationOptions::Clearance | ComputationOptions::Creepage});
    session->m_session_view.select_domain(domain->uid());
    session->m_session_view.select_config(config->uid());
  }
};

}  // namespace QuorlitexCoreTest

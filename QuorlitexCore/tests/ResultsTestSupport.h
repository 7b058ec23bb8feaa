#pragma once
// Stored paths and a session whose global domain has one configuration with a standard-table
// context selected in the view, for the tests of results, path lists and requests.

#include <limits>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/tests/SessionTestSupport.h"

namespace QuorlitexCoreTest {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline KestElectrics::PathSegment segment(double x0, double y0, double z0, double x1, double y1, double z1) {
  return KestElectrics::PathSegment({x0, y0, z0}, {x1, y1, z1});
}

// A straight path from (0, y, 0) along x of the given length.
inline std::vector<KestElectrics::PathSegment> straight(double length, double y = 0.0) {
  return {segment(0, y, 0, length, y, 0)};
}

inline QuorlitexCore::PathResult stored_path(int first, int second, double length,
                                              QuorlitexCore::PathContext type, int context_uid,
                                              double groove_width = kInf) {
  QuorlitexCore::PathResult p;
  p.first_entity = first;
  p.second_entity = second;
  p.evaluation_ids = {first, second};
  p.path.length = length;
  p.path.groove_width = groove_width;
  p.path.segments = straight(length);
  p.details.context = type;
  p.details.value = context_uid;
  p.details.conductors = {{first, std::nullopt}, {second, std::nullopt}};
  return p;
}

// Nets 0..9 and groups -2..-4; a standard-table context with sources {0, 1} and targets
// {0, 1, 2} using every material group, selected in the view.
struct ResultsFixture : SelectionFixture {
  KestElectrics::ContextUid context_uid = 0;

  ResultsFixture() {
    context_uid = add_context({0, 1}, {2});
    context().set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    auto& view = session->m_session_view;
    view.select_domain(domain->uid());
    view.select_config(config->uid());
    view.select_context(context_uid);
  }
  KestElectrics::Context& context() { return *config->find_context(context_uid); }
  QuorlitexCore::DomainConfigKey key() const { return {domain->uid(), config->uid()}; }
  QuorlitexCore::ComputationResults& results() { return session->m_computation_results[key()]; }
};

}  // namespace QuorlitexCoreTest

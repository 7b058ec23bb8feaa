#pragma once
// An active session for the analysis tab's tests: nets A (230 V, the source), B (grounded) and
// C (50 V, permanent voltage) in the global domain, one configuration with one standard-table
// context (source A, targets A, B, C, all material groups) selected with source A. The small
// standard table of the core tests can be applied to the context.

#include <memory>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/StandardTableTestSupport.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex::testing {

struct AnalysisSession {
  static constexpr int A = 0, B = 1, C = 2;
  QuorlitexCore::ActiveSession active;
  KestElectrics::DomainUid domain_uid = 0;
  KestElectrics::ConfigUid config_uid = 0;
  KestElectrics::ContextUid context_uid = 0;

  AnalysisSession()
      : active(QuorlitexCore::create_session(), std::make_unique<QuorlitexCore::OptionsAccess>()) {
    auto w = active.write();
    w->reset_domains();
    KestElectrics::Domain& domain = w->current_domain();
    auto& nets = domain.electric_nets();
    const wchar_t* names[] = {L"A", L"B", L"C"};
    for (const wchar_t* name : names) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_name(name);
    }
    nets.nets()[A].set_kind_potential();
    nets.nets()[A].set_rated_voltage_raw(23000);
    nets.nets()[B].set_kind_grounded();
    nets.nets()[C].set_kind_potential();
    nets.nets()[C].set_rated_voltage_raw(5000);
    nets.nets()[C].set_permanent_voltage(true);
    nets.rebuild_entities();
    KestElectrics::Config& config = domain.configs().emplace_back(L"Configuration");
    KestElectrics::Context context(L"Context", KestElectrics::Context::StandardTable);
    context.set_entities({nets.entity(A)}, {nets.entity(B), nets.entity(C)});
    context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    context.set_permanent_voltage_factor(1.5);
    context_uid = context.uid();
    config.add_context(std::move(context));
    domain_uid = domain.uid();
    config_uid = config.uid();
    auto& view = w->m_session_view;
    view.select_domain(domain_uid);
    view.select_config(config_uid);
    view.select_context(context_uid);
    view.select_source_id(A);
  }

  // Set-up access without a notification.
  QuorlitexCore::Session& session() { return const_cast<QuorlitexCore::Session&>(active.read()); }
  KestElectrics::Context& context() {
    return *session().current_domain().configs().front().find_context(context_uid);
  }
  // Applies the core tests' small table (rows at 100, 200 and 300 V).
  void apply_table() {
    QuorlitexCore::apply_standard_table(session(), active.get_standard_tables(), context_uid, QuorlitexCoreTest::small_table());
  }
};

}  // namespace quorlitex::testing

/*
 * Gathers, in one pass over the session, what the report builders share. make_report_context fills
 * the struct step by step, and later steps read fields set earlier: the domain feeds the net
 * accessors, the selection yields the configuration, and the configuration yields the context and
 * its altitude row. The result holds plain pointers and owns none of the objects behind them.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"

#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {

// Needs domain to be set; a default-constructed report has a null domain and must not be asked for
// nets.
const KestElectrics::DomainElectricNets& ReportContext::domain_nets() const { return domain->electric_nets_const(); }

const std::vector<KestElectrics::ElectricNet>& ReportContext::nets() const { return domain_nets().nets(); }

const std::vector<KestElectrics::NetGroup>& ReportContext::net_groups() const { return domain_nets().net_groups(); }

const std::vector<KestElectrics::Context>& ReportContext::contexts() const {
  // Static, so that the returned reference still refers to a live vector after the call.
  static const std::vector<KestElectrics::Context> kNone;
  return config ? config->contexts_const() : kNone;
}

ReportContext make_report_context(const QuorlitexCore::Session& session) {
  ReportContext report;
  report.session = &session;
  report.domain = &session.current_domain();
  const QuorlitexCore::WorkflowSelection view = session.m_session_view.get_config_selection();
  report.selection.domain = view.domain;
  report.selection.config = view.config;
  report.selection.net_group_mode = QuorlitexCore::NetGroupMode::NetGroups;
  report.config = session.resolve_selection(report.selection).config;
  if (report.config) {
    for (const KestElectrics::Context& context : report.config->contexts_const()) {
      if (context.type() != KestElectrics::Context::StandardTable) continue;
      report.context = &context;
      break;
    }
  }
  if (report.context) {
    // Rows count from 0, so a correction of 5 rows gives altitude_index 4. Without rows
    // altitude_factor stays empty.
    const KestElectrics::AltitudeCorrection& altitude = report.context->altitude_correction();
    if (altitude.valid() && altitude.has_rows()) {
      report.selection.altitude_index = static_cast<std::int32_t>(altitude.rows().size() - 1);
      // Rows rise with the altitude, so the last row holds the largest factor.
      report.altitude_factor = altitude.max_factor();
    }
  }
  report.visibility = QuorlitexCore::make_default_visibility_state(session, report.nets());
  return report;
}

}  // namespace quorlitex

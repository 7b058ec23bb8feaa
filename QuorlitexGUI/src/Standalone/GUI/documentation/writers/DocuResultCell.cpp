/*
 * Works out one overall result for the selected configuration and writes it as a small picture
 * with text. The rows of the selected source and target pairs are gathered first and evaluated
 * together, the resulting flags choose the icon and text, and an ordinary picture cell writes them
 * for the output type in use.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuResultCell.h"

#include "QuorlitexCore/src/Results/PairViolations.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"

namespace quorlitex {

QuorlitexCore::ViolationIndicator configuration_result_flags(const QuorlitexCore::ActiveSession& active) {
  const QuorlitexCore::Session& session = active.read();
  const QuorlitexCore::WorkflowSelection selection = session.m_session_view.get_config_selection();
  std::vector<QuorlitexCore::NetPairRow> rows;
  for (const KestElectrics::ElectricEntity* source : session.get_selected_sources(selection)) {
    QuorlitexCore::WorkflowSelection with_source = selection;
    // The targets are asked for with this source filled in, so the source must be set before the
    // inner loop.
    with_source.source = source->id();
    for (const KestElectrics::ElectricEntity* target : session.get_selected_targets(with_source)) {
      // An entity can be both a selected source and a selected target; it is not paired with
      // itself.
      if (target->id() == source->id()) continue;
      QuorlitexCore::WorkflowSelection pair = with_source;
      pair.target = target->id();
      auto pair_rows = QuorlitexCore::collect_context_net_pairs(session, pair, std::nullopt);
      rows.insert(rows.end(), std::make_move_iterator(pair_rows.begin()), std::make_move_iterator(pair_rows.end()));
    }
  }
  return QuorlitexCore::evaluate_net_pair_rows(session, active.read_options(), std::move(rows));
}

void write_result_cell(DocuTableElement::CancelState& cancel, ReportOutput& out, DocumentType output, int column_kind) {
  if (cancel.is_cancelled()) return;
  const DocuHost* host = docu_host();
  const QuorlitexCore::ActiveSession* session = host != nullptr ? host->session() : nullptr;
  // Without a session nothing was computed.
  const int flags = session != nullptr ? configuration_result_flags(*session) : kIndicatorUncomputed;
  // Without a host, minor violations count as violations.
  const bool minor_as_violation = host == nullptr || host->report_minor_violations();
  const auto [icon, text] = violation_indicator_icon_and_text(flags, minor_as_violation);
  DocuTableImage indicator(4, QString(), false);
  indicator.images().push_back(icon);
  // False puts the text beside the picture instead of below it.
  indicator.set_caption(text, false);
  indicator.write(cancel, out, output, column_kind);
}

}  // namespace quorlitex

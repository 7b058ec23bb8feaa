#pragma once
// The result cell of the report's header table (key "HeaderResult"): the overall result of the
// selected configuration as an indicator picture with its text.

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

// The combined result flags of every selected source and target pair of the session's
// configuration selection (0x20: nothing required, also for no pairs).
QuorlitexCore::ViolationIndicator configuration_result_flags(const QuorlitexCore::ActiveSession& session);

// Writes the indicator of the documentation's session (docu_host) as a picture cell of 4 mm
// with the text beside it; without a session the indicator of nothing computed.
void write_result_cell(DocuTableElement::CancelState& cancel, ReportOutput& writer, DocumentType output, int column_kind);

}  // namespace quorlitex

// The layout fuzzer reads layouts only: the report writers, and the session and view code they
// draw on, stay out of its program. These keep the element classes' virtual tables complete.
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex {

void DocuAbstract::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuChapter::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuGroup::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuText::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuCheck::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuCombo::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuRadio::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuHidden::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuImage::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuPDF::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuTable::write(DocuCancel&, ReportOutput&, DocumentType) const {}
void DocuTableElement::write(CancelState&, ReportOutput&, DocumentType, int) const {}
void DocuTableString::write(CancelState&, ReportOutput&, DocumentType, int) const {}
void DocuTableImage::write(CancelState&, ReportOutput&, DocumentType, int) const {}
void DocuTableVImages::write(CancelState&, ReportOutput&, DocumentType, int) const {}

}  // namespace quorlitex

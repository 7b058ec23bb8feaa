// The documentation manager's HTML page, LaTeX file and TeX Live run.

#include <QSettings>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"

namespace quorlitex {

ReportFrame DocumentationManager::report_frame() const {
  ReportFrame frame;
  frame.chapters = &chapters_;
  frame.document_type = document_type_;
  frame.header_title = header_title_;
  frame.header_company = header_company_;
  frame.header_left = header_left_;
  frame.header_right = header_right_;
  frame.company_logo = company_logo_;
  frame.layout_folder = layout_folder_;
  frame.images_folder = images_folder_;
  return frame;
}

bool DocumentationManager::write_html_index(DocuCancel& cancel, const QString& folder) {
  return quorlitex::write_html_index(report_frame(), cancel, folder);
}

bool DocumentationManager::write_latex_document(DocuCancel& cancel, const QString& path) {
  return quorlitex::write_latex_document(report_frame(), cancel, path);
}

bool DocumentationManager::run_latex(DocuCancel& cancel, const QString& tex_path) {
  return run_tex_live(cancel, tex_path, document_type_, tex_live_folder());
}

QString DocumentationManager::tex_live_folder() {
  Base* base = Base::instance();
  return base != nullptr ? base->settings().value(QStringLiteral("Documentation/TeXLive")).toString() : QString();
}

}  // namespace quorlitex

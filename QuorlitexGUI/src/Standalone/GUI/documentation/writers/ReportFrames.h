#pragma once
// The fixed frame of the HTML page "index.html" and of the LaTeX file of the PDF report:
// head, title block with the company logo, page header, and the chapters in between.

#include <QString>

#include <functional>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"

namespace quorlitex {

class DocuTableString;

// What the frames read of the documentation manager.
struct ReportFrame {
  const DocuChapterList* chapters = nullptr;
  DocumentType document_type = DocumentType::Html;
  const DocuTableString* header_title = nullptr;
  const DocuTableString* header_company = nullptr;
  const DocuTableString* header_left = nullptr;
  const DocuTableString* header_right = nullptr;
  const DocuImage* company_logo = nullptr;
  QString layout_folder;
  QString images_folder;
  // "dd.mm.yyyy" of today; KestUtil::current_date_text when empty.
  std::function<std::string()> current_date;
};

// Writes folder + "/index.html". False when the file cannot be opened or written, or the
// run was cancelled (the page is then left as far as it got).
bool write_html_index(const ReportFrame& frame, DocuCancel& cancel, const QString& folder);

// Writes the LaTeX file at path; false as for the page.
bool write_latex_document(const ReportFrame& frame, DocuCancel& cancel, const QString& path);

// The page header of the LaTeX file: a size command for the combined length of the escaped
// texts, which are cut to 70 units together when longer.
struct LatexPageHeader {
  QString size;
  QString left;
  QString right;
};
LatexPageHeader fit_latex_page_header(QString left, QString right);

}  // namespace quorlitex

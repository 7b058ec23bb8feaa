#pragma once
// The attached PDF element's editor, its page list and the program that renders its pages.

#include <QString>

#include <utility>
#include <vector>

namespace quorlitex {

class DocuPDF;

// A page list read for rendering: the runs of first and last page in list order, whose
// pictures are listed in that order. A list that is empty, invalid or without any page gives
// one run over the whole document (`whole_document`, no runs).
struct PdfPageList {
  std::vector<std::pair<int, int>> runs;
  bool whole_document = false;
};
PdfPageList parse_pdf_pages(const QString& pages);

// The page lists the editor admits: page numbers from 1 and ranges first-last, separated by
// commas, nothing else.
bool is_valid_pdf_page_list(const QString& pages);

// The absolute path of pdftoppm: in the configured TeX Live folder (or its "bin"), else on
// the PATH; empty when there is none.
QString pdftoppm_program();

// Builds the element's editor into its content layout.
void create_pdf_editor(DocuPDF& pdf);

}  // namespace quorlitex

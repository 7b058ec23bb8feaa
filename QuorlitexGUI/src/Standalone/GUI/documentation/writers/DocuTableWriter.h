#pragma once
// The table writer: a report table as an HTML table, as LaTeX longtabu environments of at most
// 1000 rows, or as a Word table fitted to the page. The cells write themselves
// (DocuCellWriters.h).

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex {

// Rows per LaTeX longtabu environment.
inline constexpr std::size_t kLatexRowsPerTable = 1000;
// Step number the table writer records in the Word writer before its calls.
inline constexpr int kWordStepTable = 1241;

// Writes the rows of `table` (nothing for a table without rows); the element's entry tests
// (cancel flag, included flag, automatic content) come before.
void write_table_rows(const DocuTable& table, DocuTableElement::CancelState& cancel, ReportOutput& writer,
                      DocumentType output);

// A row of one line cell, and a row of one cell that spans the table.
bool is_line_row(const DocuTableRow& row);
bool is_spanning_row(const DocuTableRow& row);

}  // namespace quorlitex

/*
 * Writes a report table as an HTML table, as LaTeX longtabu tables or as a Word table. A table
 * with a role may first be replaced by automatic content; otherwise its rows go to the function
 * for the output type, which lays them out and calls the cells for their content. A row of one
 * cell may be a separating line or may span the table. HTML and LaTeX leave the markup of spanning
 * text and picture rows to the cell, while Word fills them like other rows and merges them at the
 * end. Word cells also report picture widths through the Word writer, from which the columns are
 * sized once the cells are filled.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuTableWriter.h"

#include <algorithm>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"

namespace quorlitex {

namespace {

using CancelState = DocuTableElement::CancelState;

// A spanning row whose cell shows nothing: an empty text, pictures without a path list.
bool is_empty_spanning_row(const DocuTableRow& row) {
  if (!is_spanning_row(row)) return false;
  const DocuTableElement& cell = *row.front();
  switch (cell.kind()) {
    case DocuKind::TableString: return static_cast<const DocuTableString&>(cell).text().isEmpty();
    case DocuKind::TableImage: return static_cast<const DocuTableImage&>(cell).images().isEmpty();
    case DocuKind::TableVImages: return static_cast<const DocuTableVImages&>(cell).images().isEmpty();
    default: return false;
  }
}

// These kinds write their own row tags in HTML, so wrapping them again would nest rows.
bool writes_own_row(const DocuTableRow& row) {
  if (!is_spanning_row(row)) return false;
  const DocuKind kind = row.front()->kind();
  return kind == DocuKind::TableString || kind == DocuKind::TableImage || kind == DocuKind::TableVImages;
}

void write_html(const DocuTable& table, CancelState& cancel, ReportOutput& out) {
  out << "<table>\n";
  const auto& rows = table.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DocuTableRow& row = rows[i];
    if (is_line_row(row)) continue;
    if (writes_own_row(row)) {
      row.front()->write(cancel, out, DocumentType::Html, kColumnNone);
      continue;
    }
    const bool header = table.use_header() && i == 0;
    out << "\t<tr>\n";
    for (const auto& cell : row) {
      out << (header ? "\t\t<th>" : "\t\t<td>");
      cell->write(cancel, out, DocumentType::Html, kColumnNone);
      out << (header ? "</th>\n" : "</td>\n");
    }
    out << "\t</tr>\n";
  }
  out << "</table>\n" << "\n";
}

// The longtabu column specification and the column kinds it gives the cells.
std::string latex_columns(const DocuTable& table, std::vector<int>& kinds) {
  std::string spec = "{|";
  // A negative column count gives an empty list instead of a huge size.
  kinds.assign(static_cast<std::size_t>(std::max(table.columns(), 0)), kColumnNone);
  for (int c = 0; c < table.columns(); ++c) {
    const int alignment = table.table_alignment();
    // An alignment of -3 stretches every column, 0 or more only the listed ones, and other
    // negative values none. Three columns with column 1 stretched and cell alignment 2 give
    // "{|r|X|r|}".
    if (alignment == -3 || (alignment >= 0 && table.stretched_columns().count(c) != 0)) {
      spec += "X|";
      kinds[static_cast<std::size_t>(c)] = kColumnStretch;
      continue;
    }
    switch (table.cell_alignment()) {
      case 1: spec += "c|"; kinds[static_cast<std::size_t>(c)] = kColumnCentre; break;
      case 2: spec += "r|"; kinds[static_cast<std::size_t>(c)] = kColumnRight; break;
      // An unknown alignment (from a damaged layout) is set left: a column without letter
      // would stop TeX.
      default: spec += "l|"; kinds[static_cast<std::size_t>(c)] = kColumnLeft; break;
    }
  }
  return spec + "}\n";
}

void write_latex(const DocuTable& table, CancelState& cancel, ReportOutput& out, DocumentType output) {
  std::vector<int> kinds;
  const std::string columns = latex_columns(table, kinds);
  const auto& rows = table.rows();
  for (std::size_t start = 0; start < rows.size(); start += kLatexRowsPerTable) {
    out << "\\begin{longtabu} to \\textwidth ";
    if (table.table_alignment() == -2) out << "[l]";
    if (table.table_alignment() == -1) out << "[c]";
    out << columns << "\\hline\n";
    const std::size_t end = std::min(rows.size(), start + kLatexRowsPerTable);
    for (std::size_t i = start; i < end; ++i) {
      const DocuTableRow& row = rows[i];
      if (is_line_row(row)) {
        // The row before has already ended with a rule, so this second one shows as a double line.
        // A line row at the very end of the table adds nothing.
        if (i + 1 != rows.size()) out << "\\hline\n";
        continue;
      }
      const bool spanning = is_spanning_row(row);
      const bool header = table.use_header() && i == 0;
      if (header) out << "\\rowfont[l]{}\n";
      for (std::size_t j = 0; j < row.size(); ++j) {
        int kind = j < kinds.size() ? kinds[j] : kColumnNone;
        // With no column kind, a long heading does not get the extra space that text cells add in
        // stretching columns.
        if (header && kind == kColumnStretch) kind = kColumnNone;
        if (j > 0) out << " & ";
        if (header) out << "\\textbf{";
        row[j]->write(cancel, out, output, kind);
        if (header) out << "}";
      }
      // A spanning cell has already ended its row; a second row end would add an empty one.
      if (!spanning) out << "\\\\\n" << "\\hline\n";
      // What stands above this mark is repeated by longtabu at the top of each page, so it must
      // follow the finished header row.
      if (header) out << "\\endhead\n";
    }
    out << "\\end{longtabu}\n" << "\n";
  }
}

void write_word_cells(const DocuTable& table, const DocuTableRow& row, word::Table& word_table, long r,
                      CancelState& cancel, ReportOutput& out) {
  WordWriter& w = out.word();
  for (std::size_t j = 0; j < row.size(); ++j) {
    const long c = static_cast<long>(j) + 1;
    word::Cell cell = word_table.Cell_(r, c);
    w.current_column = static_cast<int>(c);
    // Cell writers type at the selection, so it has to be moved into this cell and refreshed
    // before anything is formatted or written.
    cell.Range_().Select();
    w.refresh_selection();
    cell.put_VerticalAlignment(word::wdCellAlignVerticalCenter);
    const bool header = table.use_header() && r == 1;
    if (header) w.font_().put_Bold(w.true_value);
    // The values 1 and 2 are also Word's own numbers for centred and right-aligned paragraphs.
    if (table.cell_alignment() == 1 || table.cell_alignment() == 2)
      w.paragraph_format_().put_Alignment(table.cell_alignment());
    row[j]->write(cancel, out, DocumentType::Word, kColumnNone);
    // The cell has recorded its own step number; this puts back the table's for the calls that
    // follow.
    w.current_step = kWordStepTable;
    if (header) w.font_().put_Bold(w.false_value);
  }
}

// Column widths fitted to the text width: stretching columns take what is left, and an
// overflow is taken from every column (no stretching) or from the stretching ones.
void fit_to_page(const DocuTable& table, word::Table& word_table, WordWriter& w) {
  word::Columns columns = word_table.Columns_();
  const long count = columns.Count();
  const float page = w.application_().CentimetersToPoints(static_cast<float>(w.text_width));
  float sum = 0;
  for (long c = 1; c <= count; ++c) sum += columns.Item(c).Width();
  std::vector<long> stretched;
  for (int k : table.stretched_columns())
    if (k >= 0 && k + 1 <= count) stretched.push_back(k + 1);
  const std::size_t map_size = table.stretched_columns().size();
  const int alignment = table.table_alignment();
  if (sum < page && alignment >= 0 && map_size > 0) {
    const float extra = (page - sum) / static_cast<float>(map_size);
    if (extra > 0)
      for (long c : stretched) columns.Item(c).put_Width(columns.Item(c).Width() + extra);
  } else if (sum > page && alignment < 0) {
    // For a page of 450 points and three columns adding up to 510, each gives up 20. A column no
    // wider than its share is left alone, as its width would fall to zero or below.
    const float share = (sum - page) / static_cast<float>(count);
    for (long c = 1; c <= count; ++c)
      if (columns.Item(c).Width() > share) columns.Item(c).put_Width(columns.Item(c).Width() - share);
  } else if (sum > page && alignment >= 0 && map_size > 0) {
    const float share = (sum - page) / static_cast<float>(map_size);
    for (long c : stretched)
      if (columns.Item(c).Width() > share) columns.Item(c).put_Width(columns.Item(c).Width() - share);
  }
}

void write_word(const DocuTable& table, CancelState& cancel, ReportOutput& out) {
  WordWriter& w = out.word();
  const auto& rows = table.rows();
  long row_count = 0;
  long column_count = 0;
  // Word needs the table's size in advance. This pass must skip the same rows as the filling loop
  // below, or the row numbers would no longer match the table.
  for (const DocuTableRow& row : rows) {
    if (is_line_row(row) || is_empty_spanning_row(row)) continue;
    ++row_count;
    column_count = std::max(column_count, static_cast<long>(row.size()));
  }
  // Word refuses a table without rows; nothing of it would show.
  if (row_count == 0 || column_count == 0) return;
  w.current_step = kWordStepTable;
  // The table is inserted at the first range, and the paragraph typed after it gives a place
  // behind the table where writing can go on.
  const word::Range before = w.selection_().Range_();
  w.selection_().TypeParagraph();
  const word::Range after = w.selection_().Range_();
  word::Table word_table = w.document_().Tables_().Add(before, row_count, column_count, word::wdWord9TableBehavior,
                                                       word::wdAutoFitContent);
  // Widths left from an earlier table would widen the columns of this one.
  w.column_widths.clear();
  if (table.table_alignment() == -1) word_table.Rows_().put_Alignment(word::wdAlignParagraphCenter);

  long r = 0;
  std::size_t last_cells = 0;
  std::vector<long> merged_rows;
  for (const DocuTableRow& row : rows) {
    w.current_step = kWordStepTable;
    if (is_line_row(row)) {
      // The line becomes a thick bottom border under the last row written, over as many cells as
      // that row has. Before the first row or after the last one nothing is drawn.
      if (r > 0 && r < row_count)
        for (std::size_t c = 1; c <= last_cells; ++c)
          word_table.Cell_(r, static_cast<long>(c)).Range_().Borders_().Item(word::wdBorderBottom).put_LineWidth(
              word::wdLineWidth150pt);
      continue;
    }
    if (is_empty_spanning_row(row)) continue;
    ++r;
    // Rows are only noted here: Word does not give access to single columns once a table has
    // merged cells, and the width steps below need them.
    if (is_spanning_row(row) && column_count >= 2) merged_rows.push_back(r);
    last_cells = row.size();
    write_word_cells(table, row, word_table, r, cancel, out);
  }

  w.current_step = kWordStepTable;
  // Fitting to the content comes first, because the recorded picture widths and a 0.4 cm margin
  // are added to the fitted widths, and only then is the sum compared with the page.
  word_table.Columns_().AutoFit();
  for (const auto& [column, width] : w.column_widths) {
    if (width == 0 || column < 1 || column > word_table.Columns_().Count()) continue;
    word::Column c = word_table.Columns_().Item(column);
    c.put_Width(c.Width() + width + w.application_().CentimetersToPoints(0.4f));
  }
  fit_to_page(table, word_table, w);
  if (!merged_rows.empty()) {
    // Automatic fitting is turned off so that merging does not change the widths just set. Merging
    // within a row leaves the numbers of the other rows valid.
    word_table.put_AllowAutoFit(false);
    for (long row : merged_rows) word_table.Cell_(row, 1).Merge(word_table.Cell_(row, column_count));
  }
  // Moves the selection behind the table, so that the next element is not typed into its last
  // cell.
  after.Select();
  w.refresh_selection();
}

}  // namespace

bool is_line_row(const DocuTableRow& row) { return row.size() == 1 && row.front()->kind() == DocuKind::TableLine; }

// A row of several cells never counts as spanning, whatever span its first cell carries.
bool is_spanning_row(const DocuTableRow& row) { return row.size() == 1 && row.front()->column_span() != -1; }

void write_table_rows(const DocuTable& table, CancelState& cancel, ReportOutput& out, DocumentType output) {
  // Without rows, no empty table frame is written.
  if (table.rows().empty()) return;
  switch (output) {
    case DocumentType::Html: write_html(table, cancel, out); break;
    case DocumentType::Pdf:
    case DocumentType::PdfLarge: write_latex(table, cancel, out, output); break;
    case DocumentType::Word: write_word(table, cancel, out); break;
  }
}

void DocuTable::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  // A false return means that the role's content has taken the table's place, so the rows are not
  // written. On true the table goes on to write itself.
  if (has_role() && !write_automatic_content(cancel, writer, output, role(), DocuPayload{this, 0, {}})) return;
  write_table_rows(*this, cancel, writer, output);
}

}  // namespace quorlitex

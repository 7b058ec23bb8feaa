/*
 * Checks the exact text that write_table_rows() produces for a DocuTable, as an HTML table and as
 * LaTeX longtabu environments. Small helpers build a table from plain strings, and written() sends
 * it through a ReportOutput into a string, so each tab and line break in the expected texts
 * counts. Later tests cover the splitting of long tables and cancellation. The last one enters
 * through the element's own write(), which decides whether the rows are written at all and whether
 * a ReportHost supplies automatic content first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuCellWriters.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuTableWriter.h"
#include "QuorlitexGUI/tests/documentation/ReportFixtures.h"

namespace quorlitex {
namespace {

using CancelState = DocuTableElement::CancelState;

std::unique_ptr<DocuTableString> cell(const QString& text) {
  return std::make_unique<DocuTableString>(text, QString(), false);
}

DocuTableRow row_of(std::initializer_list<const char*> texts) {
  DocuTableRow row;
  for (const char* t : texts) row.push_back(cell(QString::fromUtf8(t)));
  return row;
}

// A table of `columns` columns from rows of texts; "-" is a line row.
std::unique_ptr<DocuTable> table_of(int columns, std::vector<std::vector<const char*>> rows, bool header = false) {
  // The number of columns is given apart from the rows, so a row may have fewer cells than the
  // table has columns.
  auto table = std::make_unique<DocuTable>(columns, QString("T"), DocuRole::None);
  table->set_use_header(header);
  for (const auto& texts : rows) {
    // Only a "-" alone in its row makes a line; next to other texts it is an ordinary cell.
    if (texts.size() == 1 && std::string(texts[0]) == "-") {
      table->add_row(std::make_unique<DocuTableLine>(QString(), false));
      continue;
    }
    DocuTableRow row;
    for (const char* t : texts) row.push_back(cell(QString::fromUtf8(t)));
    table->add_row(std::move(row));
  }
  return table;
}

std::string written(const DocuTable& table, DocumentType output) {
  std::ostringstream stream;
  ReportOutput out(stream);
  CancelState cancel;
  write_table_rows(table, cancel, out, output);
  return stream.str();
}

// Searches on one character after each hit, so overlapping matches would count as well.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(DocuTableWriter, HtmlTables) {
  // A table without rows writes nothing, not even its frame, while a single line row is enough to
  // get the frame.
  EXPECT_EQ(written(*table_of(2, {}), DocumentType::Html), "");
  EXPECT_EQ(written(*table_of(2, {{"-"}}), DocumentType::Html), "<table>\n</table>\n\n");
  // The line row leaves no trace in HTML, and the line break inside a cell becomes a br tag.
  EXPECT_EQ(written(*table_of(2, {{"A", "B"}, {"-"}, {"1 & <i>", "2\n3"}}, true), DocumentType::Html),
            "<table>\n"
            "\t<tr>\n\t\t<th>A</th>\n\t\t<th>B</th>\n\t</tr>\n"
            "\t<tr>\n\t\t<td>1 & <i></td>\n\t\t<td>2<br />3</td>\n\t</tr>\n"
            "</table>\n\n");
  // A spanning row is written by its cell alone, also when empty.
  auto table = table_of(2, {{"a", "b"}});
  auto spanning = cell("");
  spanning->set_column_span(2);
  table->add_row(std::move(spanning));
  EXPECT_EQ(written(*table, DocumentType::Html),
            "<table>\n\t<tr>\n\t\t<td>a</td>\n\t\t<td>b</td>\n\t</tr>\n"
            "\t<tr>\n\t\t<td colspan=\"2\"></td>\n\t</tr>\n</table>\n\n");
}

TEST(DocuTableWriter, LatexColumnSpecifications) {
  struct Case {
    const char* what;
    int columns;
    int table_alignment;
    std::set<int> stretch;
    int cell_alignment;
    const char* start;
  };
  // The expected letters follow from three settings. Cell alignment 0, 1 and 2 give l, c and r,
  // and an unknown 7 gives l. Table alignment -1 and -2 add [c] and [l], and -3 turns each column
  // into a stretching X. The column set has an effect in the first case: of columns 0 to 2 only
  // number 1 is in it, which gives |l|X|l|. With -2 the set {0} changes nothing.
  const Case cases[] = {
      {"stretch map {1}", 3, 1, {1}, 0, "\\begin{longtabu} to \\textwidth {|l|X|l|}\n\\hline\n"},
      {"stretch all", 2, -3, {}, 1, "\\begin{longtabu} to \\textwidth {|X|X|}\n\\hline\n"},
      {"centred, right columns", 2, -1, {}, 2, "\\begin{longtabu} to \\textwidth [c]{|r|r|}\n\\hline\n"},
      {"left, centred columns", 2, -2, {}, 1, "\\begin{longtabu} to \\textwidth [l]{|c|c|}\n\\hline\n"},
      {"stretch map ignored without stretching", 2, -2, {0}, 0, "\\begin{longtabu} to \\textwidth [l]{|l|l|}\n\\hline\n"},
      {"unknown column alignment is left", 2, 0, {}, 7, "\\begin{longtabu} to \\textwidth {|l|l|}\n\\hline\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = table_of(c.columns, {{"a"}});
    table->set_table_alignment(c.table_alignment);
    table->set_stretched_columns(c.stretch);
    table->set_cell_alignment(c.cell_alignment);
    const std::string text = written(*table, DocumentType::Pdf);
    // Only the beginning is compared, since the rows are not the matter here.
    EXPECT_EQ(text.substr(0, std::string(c.start).size()), c.start);
    EXPECT_EQ(written(*table, DocumentType::PdfLarge), text);
  }
}

TEST(DocuTableWriter, LatexRows) {
  // Header row, a line row, a line as the last row (not written).
  auto table = table_of(2, {{"A", "Long header text"}, {"-"}, {"1", "a long stretching text"}, {"-"}}, true);
  table->set_table_alignment(0);
  table->set_stretched_columns({1});
  // The header ends in \endhead, which makes LaTeX repeat it on each page. The line row adds a
  // second \hline after it. The body row with a stretching column gets a \vspace{1mm} before its
  // end. The closing line row is dropped because the row before it already ends in \hline.
  EXPECT_EQ(written(*table, DocumentType::Pdf),
            "\\begin{longtabu} to \\textwidth {|l|X|}\n\\hline\n"
            "\\rowfont[l]{}\n\\textbf{A} & \\textbf{Long header text}\\\\\n\\hline\n\\endhead\n"
            "\\hline\n"
            "1 & a long stretching text\\vspace{1mm}\\\\\n\\hline\n"
            "\\end{longtabu}\n\n");
  // Only a line row: the line is the last row.
  EXPECT_EQ(written(*table_of(1, {{"-"}}), DocumentType::Pdf),
            "\\begin{longtabu} to \\textwidth [l]{|l|}\n\\hline\n\\end{longtabu}\n\n");
  // A spanning row ends itself.
  auto spanning_table = table_of(2, {{"a", "b"}});
  auto spanning = cell("Source:");
  spanning->set_column_span(2);
  spanning_table->add_row(std::move(spanning));
  EXPECT_EQ(written(*spanning_table, DocumentType::Pdf),
            "\\begin{longtabu} to \\textwidth [l]{|l|l|}\n\\hline\n"
            "a & b\\\\\n\\hline\n"
            "\\multicolumn2{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}Source:\\vspace{1mm}}}\\\\\n\\hline\n"
            "\\end{longtabu}\n\n");
}

TEST(DocuTableWriter, LongLatexTablesInChunksOfAThousandRows) {
  auto table = std::make_unique<DocuTable>(3, QString("Long"), DocuRole::None);
  table->set_use_header(true);
  table->add_row(row_of({"Name", "Type", "CTI Value"}));
  // R1 to R2499 and the header make 2500 rows.
  for (int i = 1; i < 2500; ++i) {
    DocuTableRow row;
    row.push_back(cell(QString("R%1").arg(i)));
    row.push_back(cell("RES_0603"));
    row.push_back(cell("600"));
    table->add_row(std::move(row));
  }
  const std::string text = written(*table, DocumentType::Pdf);
  EXPECT_EQ(count_of(text, "\\begin{longtabu}"), 3u);
  EXPECT_EQ(count_of(text, "\\end{longtabu}\n\n"), 3u);
  // The header is written in the first environment only; the later ones start with ordinary rows.
  EXPECT_EQ(count_of(text, "\\endhead"), 1u);
  EXPECT_EQ(count_of(text, "\\rowfont"), 1u);
  std::vector<std::size_t> rows_per_environment;
  std::istringstream lines(text);
  std::string line;
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("\\begin{longtabu}", 0) == 0) {
      EXPECT_EQ(line, "\\begin{longtabu} to \\textwidth [l]{|l|l|l|}");
      rows = 0;
    } else if (line == "\\end{longtabu}") {
      rows_per_environment.push_back(rows);
    } else if (line.size() > 2 && line.compare(line.size() - 2, 2, "\\\\") == 0) {
      // The header's text line also ends in two backslashes and is counted, while \rowfont, \hline
      // and \endhead lines are not.
      ++rows;
      // Every row has as many cells as the header.
      EXPECT_EQ(count_of(line, " & "), 2u) << line;
    }
  }
  // The header counts towards the first thousand: it holds the header and R1 to R999, the second
  // R1000 to R1999 and the third the remaining 500.
  EXPECT_EQ(rows_per_environment, (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_NE(text.find("\\textbf{Name} & \\textbf{Type} & \\textbf{CTI Value}\\\\\n\\hline\n\\endhead\nR1 & "),
            std::string::npos);
  // The seam between two environments: no row is lost or repeated there, and the first environment
  // is closed before the next opens.
  EXPECT_NE(text.find("R999 & RES\\-\\_0603 & 600\\\\\n\\hline\n\\end{longtabu}\n\n\\begin{longtabu}"),
            std::string::npos);
  EXPECT_NE(text.find("\\hline\nR1000 & "), std::string::npos);
}

TEST(DocuTableWriter, CancelledCellsStillCloseTheFrame) {
  auto table = table_of(2, {{"a", "b"}});
  std::ostringstream html, latex;
  CancelState cancel;
  // Cancelled before the first cell. The cells stay empty, but rows, separators and the closing
  // lines are still written, so the output remains well formed.
  cancel.set_cancelled();
  ReportOutput html_out(html), latex_out(latex);
  write_table_rows(*table, cancel, html_out, DocumentType::Html);
  write_table_rows(*table, cancel, latex_out, DocumentType::Pdf);
  EXPECT_EQ(html.str(), "<table>\n\t<tr>\n\t\t<td></td>\n\t\t<td></td>\n\t</tr>\n</table>\n\n");
  EXPECT_EQ(latex.str(), "\\begin{longtabu} to \\textwidth [l]{|l|l|}\n\\hline\n & \\\\\n\\hline\n\\end{longtabu}\n\n");
}

// The element's own entry: cancel, the user's check mark, then the automatic content of a role.
TEST(DocuTableWriter, TableElementEntry) {
  struct Case {
    const char* what;
    bool included;
    bool cancelled;
    DocuRole role;
    // What the host returns for automatic content: true lets the table's own rows follow, false
    // means that the content takes their place.
    bool automatic_result;
    const char* expected;
    std::size_t calls;
  };
  const char* table_html = "<table>\n\t<tr>\n\t\t<td>a</td>\n\t</tr>\n</table>\n\n";
  const Case cases[] = {
      {"user table", true, false, DocuRole::None, true, table_html, 0},
      {"not included", false, false, DocuRole::None, true, "", 0},
      {"cancelled", true, true, DocuRole::PartList, true, "", 0},
      {"automatic content, then the rows", true, false, DocuRole::PartList, true, "[auto 16]", 1},
      {"automatic content in place of the rows", true, false, DocuRole::PartList, false, "[auto 16]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ReportHost host;
    host.automatic_result = c.automatic_result;
    DocuTable table(1, QString("T"), c.role);
    table.add_row(row_of({"a"}));
    table.set_included(c.included);
    std::ostringstream stream;
    ReportOutput out(stream);
    CancelState cancel;
    cancel.set_cancelled(c.cancelled);
    static_cast<const DocuAbstract&>(table).write(cancel, out, DocumentType::Html);
    std::string expected = c.expected;
    // The rows are expected after the automatic content only if the host was asked and returned
    // true.
    if (c.calls == 1 && c.automatic_result) expected += table_html;
    EXPECT_EQ(stream.str(), expected);
    // Also shows that the host is not asked in vain: neither for a table without a role nor for a
    // cancelled one that has a role.
    EXPECT_EQ(host.calls.size(), c.calls);
  }
}

}  // namespace
}  // namespace quorlitex

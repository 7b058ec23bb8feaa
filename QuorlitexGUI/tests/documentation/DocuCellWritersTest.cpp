/*
 * Compares the exact HTML and LaTeX text that report table cells write with literals kept in the
 * tests. Two builders turn plain arguments into a text or picture cell, and written() sends the
 * cell through a ReportOutput into a string. Document type and column kind are given at write
 * time, so one cell can be written several times for different outputs. The cells keep no fold
 * number themselves: it comes from a counter outside them that survives from one write to the
 * next, so the order of writes matters there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuCellWriters.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"

namespace quorlitex {
namespace {

using CancelState = DocuTableElement::CancelState;

// Stream and cancel state are new for each call, so the string holds the output of this one write
// and nothing is cut short by an earlier cancel. The fold counter is not part of that and does
// carry over between calls.
std::string written(const DocuTableElement& cell, DocumentType output, int kind = kColumnNone) {
  std::ostringstream stream;
  ReportOutput out(stream);
  CancelState cancel;
  cell.write(cancel, out, output, kind);
  return stream.str();
}

// The default -1 leaves span and box unset: the cell then writes bare text, with neither a table
// row nor a \parbox around it. The text is decoded as UTF-8, so the bytes "Ma\xC3\x9F" become
// three characters.
std::unique_ptr<DocuTableString> text_cell(const char* text, int span = -1, int box = -1) {
  auto cell = std::make_unique<DocuTableString>(QString::fromUtf8(text), QString(), false);
  cell->set_column_span(span);
  cell->set_box_width(box);
  return cell;
}

// The width is in millimetres: 4 gives "width: 4mm" in HTML and "width=4mm" in LaTeX. Spanning
// cells size their pictures in another way, so those with pictures pass -1.
std::unique_ptr<DocuTableImage> image_cell(int width, QStringList images, const char* caption = "", bool below = false,
                                           int span = -1, bool fold = false) {
  auto cell = std::make_unique<DocuTableImage>(width, QString(), false);
  cell->images() = std::move(images);
  cell->set_caption(QString::fromUtf8(caption), below);
  cell->set_column_span(span);
  cell->set_foldable(fold);
  return cell;
}

// Kind 1 is the stretching column, where 11 characters or a line feed add \vspace{1mm} at the end
// while "abc" stays bare. Kinds 0 and 2 leave the same 11 characters alone, and so does a set box
// width, even in kind 1.
TEST(DocuCellWriters, TextCells) {
  struct Case {
    const char* what;
    const char* text;
    int span;
    int box;
    DocumentType output;
    int kind;
    const char* expected;
  };
  // HTML keeps mark-up and "&" as they come, so escaping is up to whoever fills the cell; "\r\n"
  // gives two breaks, one per character. LaTeX escapes its special characters instead. A span of 3
  // can follow \multicolumn directly, but 10 needs braces: TeX takes a single digit as an unbraced
  // argument and would read 1 as the span and 0 as the column format.
  const Case cases[] = {
      {"html plain", "abc", -1, -1, DocumentType::Html, 0, "abc"},
      {"html line break, mark-up kept", "a\r\n<b>x</b> & 5%", -1, -1, DocumentType::Html, 0,
       "a<br /><br /><b>x</b> & 5%"},
      {"html spanning", "Source:", 3, -1, DocumentType::Html, 0,
       "\t<tr>\n\t\t<td colspan=\"3\">Source:</td>\n\t</tr>\n"},
      {"html empty spanning", "", 2, -1, DocumentType::Html, 0, "\t<tr>\n\t\t<td colspan=\"2\"></td>\n\t</tr>\n"},
      {"latex short in stretching column", "abc", -1, -1, DocumentType::Pdf, 1, "abc"},
      {"latex 11 characters in stretching column", "abcdefghijk", -1, -1, DocumentType::Pdf, 1,
       "abcdefghijk\\vspace{1mm}"},
      {"latex line feed in stretching column", "a\nb", -1, -1, DocumentType::PdfLarge, 1, "a\\newline\nb\\vspace{1mm}"},
      {"latex 11 characters in a header column", "abcdefghijk", -1, -1, DocumentType::Pdf, 0, "abcdefghijk"},
      {"latex 11 characters in a left column", "abcdefghijk", -1, -1, DocumentType::Pdf, 2, "abcdefghijk"},
      {"latex escaped", "50% & more", -1, -1, DocumentType::Pdf, 0, "50\\% \\& more"},
      {"latex box", "file_name is long", -1, 45, DocumentType::Pdf, 1, "\\parbox{45mm}{file\\-\\_name is long}"},
      {"latex spanning", "Ma\xC3\x9F", 3, -1, DocumentType::Pdf, 0,
       "\\multicolumn3{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}Ma{\\ss}\\vspace{1mm}}}\\\\\n\\hline\n"},
      {"latex spanning ten columns", "x", 10, -1, DocumentType::Pdf, 0,
       "\\multicolumn{10}{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}x\\vspace{1mm}}}\\\\\n\\hline\n"},
      {"latex fold marker is text", "HTML_Foldable_Tag", -1, -1, DocumentType::Pdf, 0,
       "HTML\\-\\_Foldable\\-\\_Tag"},
  };
  for (const Case& c : cases) {
    // The rows share one expectation, so the trace is what names the failing case.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(*text_cell(c.text, c.span, c.box), c.output, c.kind), c.expected);
  }
}

// A marker raises the counter and then uses the new number, while a folded row uses the current
// number without changing it. From 0 the writes give row fold0, marker fold1, row fold1, marker
// fold2. A marker therefore has to be written before the rows it opens and closes.
TEST(DocuCellWriters, FoldMarkersNumberTheFoldedRows) {
  reset_fold_counter();
  const auto marker = text_cell("HTML_Foldable_Tag");
  // The span matters here: a spanning cell writes its own table row, and that row carries the fold
  // id and the "hide" class.
  const auto folded = image_cell(-1, {"images/a.png"}, "", false, 2, true);
  // Each write is a statement of its own because it depends on the counter left by the one before;
  // reordering these four lines changes the ids.
  const std::string row0 = written(*folded, DocumentType::Html);
  const std::string first = written(*marker, DocumentType::Html);
  const std::string row1 = written(*folded, DocumentType::Html);
  const std::string second = written(*marker, DocumentType::Html);
  // The row's opening tag with its tab and line feed is exactly 30 characters as long as the fold
  // number has one digit.
  EXPECT_EQ(row0.substr(0, 30), "\t<tr id=\"fold0\" class=\"hide\">\n");
  EXPECT_EQ(first,
            "<a id=\"fold1_show\" href=\"javascript:show('fold1')\">Show</a>"
            "<a id=\"fold1_close\" class=\"hide\" href=\"javascript:hide('fold1')\">Hide</a>\n");
  EXPECT_EQ(row1.substr(0, 30), "\t<tr id=\"fold1\" class=\"hide\">\n");
  EXPECT_NE(second.find("'fold2'"), std::string::npos);
  EXPECT_EQ(fold_counter(), 2);
  // The marker is plain text elsewhere and does not count.
  EXPECT_EQ(written(*marker, DocumentType::Pdf), "HTML\\-\\_Foldable\\-\\_Tag");
  EXPECT_EQ(fold_counter(), 2);
  // Leaves the counter at 0, so the numbers used here do not reach a later test in the same
  // process.
  reset_fold_counter();
  EXPECT_EQ(fold_counter(), 0);
}

// A plain cell writes its first picture alone, which is why "unused.png" never shows up. A
// spanning cell writes them all, two at a time, and drops the caption: three pictures give two
// cells of one row in HTML, but two rows in LaTeX with a single \hline after the last. File names
// are escaped in HTML and captions are not. Without pictures nothing is written, even if there is
// a caption or a span.
TEST(DocuCellWriters, PictureCells) {
  struct Case {
    const char* what;
    std::unique_ptr<DocuTableImage> cell;
    DocumentType output;
    const char* expected;
  };
  Case cases[] = {
      {"html without caption", image_cell(4, {"layout/indicator_ok.png", "unused.png"}), DocumentType::Html,
       "<img style=\"float: left; width: 4mm;\" src=\"layout/indicator_ok.png\" alt=\"layout/indicator_ok.png\">"},
      {"html caption", image_cell(4, {"layout/indicator_ok.png"}, "1: 3.000 mm & <more>"), DocumentType::Html,
       "<div style=\"line-height: 4mm; margin-right: 5px;\"><img style=\"float: left; width: 4mm;\" "
       "src=\"layout/indicator_ok.png\" alt=\"layout/indicator_ok.png\">1: 3.000 mm & <more></div>"},
      {"html path of a file name with mark-up characters", image_cell(8, {"images/a&b\"<c>.png"}), DocumentType::Html,
       "<img style=\"float: left; width: 8mm;\" src=\"images/a&amp;b&quot;&lt;c&gt;.png\" "
       "alt=\"images/a&amp;b&quot;&lt;c&gt;.png\">"},
      {"html spanning, three pictures in two cells", image_cell(-1, {"a.png", "b.png", "c.png"}, "unused", false, 2),
       DocumentType::Html,
       "\t<tr>\n\t\t<td colspan=\"2\"><img class=\"screenshot\" src=\"a.png\" alt=\"a.png\">"
       "<img class=\"screenshot\" src=\"b.png\" alt=\"b.png\"></td>\n"
       "\t\t<td colspan=\"2\"><img class=\"screenshot\" src=\"c.png\" alt=\"c.png\"></td>\n\t</tr>\n"},
      {"latex caption below", image_cell(12, {"layout/part_ecad.png"}, "ECAD", true), DocumentType::Pdf,
       "\\parbox{12mm}{\\vspace{1mm}\\includegraphics[width=12mm]{layout/part_ecad.png}\\\\\\centering ECAD"
       "\\vspace{1mm}}"},
      {"latex caption beside", image_cell(4, {"p.png"}, "50%"), DocumentType::PdfLarge,
       "\\parbox{4mm}{\\vspace{1mm}\\includegraphics[width=4mm]{p.png}\\vspace{1mm}} 50\\%"},
      {"latex without caption", image_cell(70, {"images/part_1.png"}, "", true), DocumentType::Pdf,
       "\\parbox{70mm}{\\vspace{1mm}\\includegraphics[width=70mm]{images/part_1.png}\\vspace{1mm}}"},
      {"latex spanning one picture", image_cell(-1, {"images/x.png"}, "", false, 3, true), DocumentType::Pdf,
       "\\multicolumn3{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}\\includegraphics[width=0.48\\textwidth]"
       "{images/x.png}\\vspace{1mm}}}\\\\\n\\hline\n"},
      {"latex spanning three pictures in two rows", image_cell(-1, {"a.png", "b.png", "c.png"}, "", false, 2),
       DocumentType::Pdf,
       "\\multicolumn2{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}\\includegraphics[width=0.48\\textwidth]{a.png} "
       "\\includegraphics[width=0.48\\textwidth]{b.png}\\vspace{1mm}}}\\\\\n"
       "\\multicolumn2{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}\\includegraphics[width=0.48\\textwidth]{c.png}"
       "\\vspace{1mm}}}\\\\\n\\hline\n"},
      {"html without pictures", image_cell(4, {}, "caption"), DocumentType::Html, ""},
      {"html spanning without pictures", image_cell(4, {}, "", false, 3, true), DocumentType::Html, ""},
      {"latex without pictures", image_cell(4, {}, "caption"), DocumentType::Pdf, ""},
      {"latex spanning without pictures", image_cell(4, {}, "", false, 3), DocumentType::Pdf, ""},
  };
  // By reference, since a case owns its cell through a unique_ptr and cannot be copied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(*c.cell, c.output), c.expected);
  }
}

// Each picture has its own width, 30 and 25 here, and the cell's 60 mm appears in LaTeX alone, as
// the outer box. The break stands between pictures and not after the last one. An empty caption
// also drops the space that would precede it in LaTeX.
TEST(DocuCellWriters, MultiPictureCells) {
  DocuTableVImages cell(60, QString(), false);
  cell.add_image("images/a.png", "Isolated", 30);
  cell.add_image("images/b.png", "", 25);
  EXPECT_EQ(written(cell, DocumentType::Html),
            "<div><div style=\"float: left; line-height: 30mm;\"><img style=\"float: left; width: 30mm; "
            "margin-right: 5px;\" src=\"images/a.png\" alt=\"images/a.png\">Isolated</div>"
            "<br /><div style=\"float: left; line-height: 25mm;\"><img style=\"float: left; width: 25mm; "
            "margin-right: 5px;\" src=\"images/b.png\" alt=\"images/b.png\"></div></div>");
  EXPECT_EQ(written(cell, DocumentType::Pdf),
            "\\parbox{60mm}{\n"
            "\\parbox{30mm}{\\vspace{1mm}\\includegraphics[width=30mm]{images/a.png}\\vspace{1mm}} Isolated"
            "\\\\\n"
            "\\parbox{25mm}{\\vspace{1mm}\\includegraphics[width=25mm]{images/b.png}\\vspace{1mm}}"
            "}\n");
  const DocuTableVImages empty(60, QString(), false);
  for (DocumentType output : {DocumentType::Html, DocumentType::Pdf, DocumentType::PdfLarge})
    EXPECT_EQ(written(empty, output), "");
}

// The text, picture and multi-picture cells all have content, so the empty stream is due to the
// cancel state and not to missing data.
TEST(DocuCellWriters, NothingAfterCancelAndNothingForLines) {
  const auto text = text_cell("abc", 2);
  const auto image = image_cell(4, {"a.png"}, "x", false, 2, true);
  DocuTableVImages pictures(60, QString(), false);
  pictures.add_image("a.png", "x", 30);
  const DocuTableLine line(QString(), false);
  for (DocumentType output : {DocumentType::Html, DocumentType::Pdf, DocumentType::Word}) {
    std::ostringstream stream;
    ReportOutput out(stream);
    CancelState cancel;
    // Written before the cancel is set: a line has to produce nothing by its own doing, for Word
    // as well.
    line.write(cancel, out, output, 0);
    cancel.set_cancelled();
    // A cancelled Word cell touches no Word writer (there is none here).
    for (const DocuTableElement* cell : {static_cast<const DocuTableElement*>(text.get()),
                                         static_cast<const DocuTableElement*>(image.get()),
                                         static_cast<const DocuTableElement*>(&pictures)})
      EXPECT_NO_THROW(cell->write(cancel, out, output, 1));
    // One check covers both the line and the cancelled cells, as they share the stream.
    EXPECT_EQ(stream.str(), "");
  }
}

}  // namespace
}  // namespace quorlitex

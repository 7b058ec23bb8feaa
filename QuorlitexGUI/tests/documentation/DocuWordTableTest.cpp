/*
 * Builds report tables in memory, has them typed into a Word document and checks the markup that
 * comes out. The fixture lays out a temporary working folder with small pictures, and document_of
 * wraps the tables in a single chapter, saves the .docx and returns its word/document.xml as text.
 * Most checks then count or measure elements in that text with regular expressions, converting
 * millimetres and centimetres into Word's units. One test hands the saved file to python-docx
 * instead, so document_of has to run before the file is read.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuCellWriters.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuTableWriter.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "QuorlitexGUI/tests/ZipMember.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

namespace fs = std::filesystem;
using CancelState = KestUtil::ProgressObserver::CancelState;

// A span of -1 is passed for ordinary cells; a cell that stands for a whole row gets the number of
// columns.
std::unique_ptr<DocuTableString> word_text(const char* text, int span = -1) {
  auto cell = std::make_unique<DocuTableString>(QString::fromUtf8(text), QString(), false);
  cell->set_column_span(span);
  return cell;
}

// The width is in millimetres, and -1 leaves the size to the writer. The last flag of the caption
// puts it below the picture, otherwise it stands beside it.
std::unique_ptr<DocuTableImage> word_image(int width, QStringList images, const char* caption, bool below,
                                           int span = -1) {
  auto cell = std::make_unique<DocuTableImage>(width, QString(), false);
  cell->images() = std::move(images);
  cell->set_caption(QString::fromUtf8(caption), below);
  cell->set_column_span(span);
  return cell;
}

// Collects the first capture group of each match, so a pattern needs one even when just the number
// of matches counts. That is why some patterns are wrapped in parentheses as a whole.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// Tables typed into a Word report by the table writer, read back from the saved .docx.
class DocuWordTable : public ::testing::Test {
 protected:
  // The pictures must exist before a document is written, since cells name them by paths relative
  // to the working folder. The 2:1 and 1:1 shapes are what the height checks rely on.
  void SetUp() override {
    work = fs::path(dir.path().toStdString()) / "temporary_1";
    fs::create_directories(work / "images");
    fs::create_directories(work / "layout");
    picture(work / "images/wide.png", 200, 100);
    picture(work / "images/square.png", 100, 100);
    picture(work / "layout/indicator_ok.png", 16, 16);
    picture(work / "layout/part_ecad.png", 32, 32);
    source.working_folder = KestUtil::from_path(work);
    source.layout_folder = KestUtil::from_path(work / "layout");
    // A fixed date keeps the document independent of the day on which the test runs.
    source.current_date = [] { return std::string("16.12.2026"); };
    target = fs::path(dir.path().toStdString()) / "report.docx";
  }

  static void picture(const fs::path& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
  }

  // Writes the tables, one after the other, into one chapter and saves the document.
  std::string document_of(const std::vector<const DocuTable*>& tables) {
    // The callback holds the tables by reference, so it is good for this call alone; each call
    // installs a new one before writing.
    source.chapters = {[&tables](CancelState& cancel, WordWriter& w) {
      w.selection_().InsertNewPage();
      w.start_heading(1);
      w.selection_().TypeText(L"Tables");
      w.selection_().TypeParagraph();
      ReportOutput out(w);
      for (const DocuTable* table : tables) {
        // The paragraph typed after each table shows that writing goes on behind it, even when the
        // table itself produced nothing.
        write_table_rows(*table, cancel, out, DocumentType::Word);
        w.selection_().TypeText(L"after");
        w.selection_().TypeParagraph();
      }
    }};
    CancelState cancel;
    int failed = -1;
    // Starting from -1, a count of 0 proves that the writer filled it in.
    EXPECT_TRUE(write_word_document(source, cancel, KestUtil::from_path(target), &failed));
    EXPECT_EQ(failed, 0);
    // A missing member becomes an empty text, so the caller's checks fail instead of an exception
    // ending the test.
    return quorlitex::testing::zip_member(target, "word/document.xml").value_or("");
  }

  // The parts table: header, a line, a picture row with the indicator beside its text, an
  // empty spanning row, a spanning row of two pictures, a picture with its caption below.
  std::unique_ptr<DocuTable> parts_table() {
    auto table = std::make_unique<DocuTable>(3, QString("Parts"), DocuRole::None);
    table->set_use_header(true);
    table->set_table_alignment(-1);
    table->set_cell_alignment(1);
    // The empty row is added first and filled in place through rows().back().
    table->add_row(DocuTableRow{});
    table->rows().back().push_back(word_text("Name"));
    table->rows().back().push_back(word_text("Type"));
    table->rows().back().push_back(word_text("Result"));
    // The line takes no row of its own: it becomes the bottom border of the header above it.
    table->add_row(std::make_unique<DocuTableLine>(QString(), false));
    DocuTableRow r1;
    r1.push_back(word_text("R1"));
    r1.push_back(word_text("RES0603"));
    r1.push_back(word_image(8, {"layout/indicator_ok.png"}, "No violations found", false));
    table->add_row(std::move(r1));
    // A single cell passed to add_row makes a row by itself. Having no text, this one is expected
    // to vanish from the document.
    table->add_row(word_text("", 3));
    // Two pictures without a set width share the row, each taking 0.48 of the text width.
    table->add_row(word_image(-1, {"images/wide.png", "images/square.png"}, "", false, 3));
    DocuTableRow r2;
    r2.push_back(word_text("C1"));
    r2.push_back(word_image(12, {"layout/part_ecad.png"}, "ECAD", true));
    r2.push_back(word_text("ok"));
    table->add_row(std::move(r2));
    return table;
  }

  // Declared first, so the folder is removed after the members that refer to paths in it.
  QTemporaryDir dir;
  fs::path work;
  fs::path target;
  WordDocumentSource source;
};

// Of the six rows added by parts_table, the line and the empty spanning row disappear, which
// leaves header, R1, pictures and C1.
TEST_F(DocuWordTable, RowsCellsAndMergedRows) {
  const auto table = parts_table();
  const std::string document = document_of({table.get()});
  // The slice stops before the closing tag, so the counts below cover this table alone. The
  // position of that tag is used again at the end to look for text behind the table.
  const std::size_t begin = document.find("<w:tbl>");
  const std::size_t end = document.find("</w:tbl>");
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(document.find("<w:tbl>", begin + 1), std::string::npos);
  const std::string xml = document.substr(begin, end - begin);
  // Line rows and the empty spanning row add no row; the picture row spans the three columns.
  EXPECT_EQ(all_matches(xml, std::regex("(<w:tr>)")).size(), 4u);
  EXPECT_EQ(all_matches(xml, std::regex("(<w:gridCol )")).size(), 3u);
  EXPECT_EQ(all_matches(xml, std::regex("<w:gridSpan w:val=\"(\\d+)\"/>")), std::vector<std::string>{"3"});
  EXPECT_NE(xml.find("<w:tblLayout w:type=\"fixed\"/>"), std::string::npos);
  // Centred table, centred cells, header bold with a thick bottom border from the line row.
  EXPECT_NE(xml.find("<w:jc w:val=\"center\"/><w:tblLayout"), std::string::npos);
  // One border for each of the three header cells. Border sizes are eighths of a point, so 12 is
  // 1.5 pt.
  EXPECT_EQ(all_matches(xml, std::regex("<w:bottom w:val=\"single\" w:sz=\"(\\d+)\"")),
            (std::vector<std::string>{"12", "12", "12"}));
  // Three header cells, three for R1, one merged cell and three for C1 make 10.
  EXPECT_EQ(all_matches(xml, std::regex("(<w:vAlign w:val=\"center\"/>)")).size(), 10u);
  EXPECT_NE(xml.find("<w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">Name</w:t>"), std::string::npos);
  // The same markup around R1 must be absent, otherwise bold would not be limited to the header.
  EXPECT_EQ(xml.find("<w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">R1</w:t>"), std::string::npos);
  // The indicator of 8 mm floats beside its text; the caption below follows its picture.
  EXPECT_EQ(all_matches(xml, std::regex("(<wp:anchor )")).size(), 1u);
  EXPECT_NE(xml.find(">No violations found</w:t>"), std::string::npos);
  EXPECT_NE(xml.find(">ECAD</w:t>"), std::string::npos);
  // The spanning pictures keep their order: the wide one (half as high) first, each 0.48 of
  // the text width.
  ASSERT_EQ(all_matches(xml, std::regex("(<wp:extent )")).size(), 4u);
  // Inline pictures in document order: wide, square, then the ECAD picture.
  std::vector<std::string> inline_heights;
  for (const auto& h : all_matches(xml, std::regex("<wp:inline [^>]*><wp:extent cx=\"\\d+\" cy=\"(\\d+)\"/>")))
    inline_heights.push_back(h);
  // Of the four extents, three belong to inline pictures; the fourth is the floating indicator.
  ASSERT_EQ(inline_heights.size(), 3u);
  // Both pictures have the same width, so the 1:1 one is twice as high as the 2:1 one. The
  // tolerance covers rounding to whole units.
  EXPECT_NEAR(std::stod(inline_heights[1]), 2 * std::stod(inline_heights[0]), 2);
  // The text is 17 cm wide. Converted through inches and points to EMU (12700 per point), 0.48 of
  // it is 8.16 cm or 2937600; the tolerance of 2000 is about 0.16 pt.
  const double wide = 0.48 * 17.0 / 2.54 * 72 * 12700;
  EXPECT_NEAR(std::stod(all_matches(xml, std::regex("<wp:inline [^>]*><wp:extent cx=\"(\\d+)\""))[0]), wide, 2000);
  // Whatever follows the table is written after it.
  EXPECT_NE(document.find(">after</w:t>", end), std::string::npos);
}

// Four tables go into one document, and the matches are told apart by their order: totals 0 to 2
// and column pairs 0-1, 2-3 and 4-5 belong to stretch, overflow and narrow.
TEST_F(DocuWordTable, ColumnsFittedToThePage) {
  // Stretching column 1 takes what is left of the text width.
  auto stretch = std::make_unique<DocuTable>(2, QString("S"), DocuRole::None);
  stretch->set_table_alignment(0);
  // Columns count from 0, so the second one grows.
  stretch->set_stretched_columns({1});
  stretch->add_row(word_text("Title:"), word_text("Report"));
  // Two long texts overflow; each column gives up its share.
  auto overflow = std::make_unique<DocuTable>(2, QString("O"), DocuRole::None);
  overflow->set_table_alignment(-2);
  std::string long_text(300, 'x');
  overflow->add_row(word_text(long_text.c_str()), word_text(long_text.c_str()));
  // A narrow table without stretching keeps its widths.
  auto narrow = std::make_unique<DocuTable>(2, QString("N"), DocuRole::None);
  narrow->set_table_alignment(-2);
  narrow->add_row(word_text("a"), word_text("b"));
  // Only a line row and an empty spanning row: no Word table.
  auto nothing = std::make_unique<DocuTable>(2, QString("E"), DocuRole::None);
  nothing->add_row(std::make_unique<DocuTableLine>(QString(), false));
  nothing->add_row(word_text("", 2));
  const std::string document = document_of({stretch.get(), overflow.get(), narrow.get(), nothing.get()});
  const auto totals = all_matches(document, std::regex("<w:tblW w:w=\"(\\d+)\""));
  ASSERT_EQ(totals.size(), 3u);
  // 17 cm are 481.9 pt, or about 9638 twips at 20 per point.
  const double text_width = 17.0 / 2.54 * 72 * 20;  // twips
  EXPECT_NEAR(std::stod(totals[0]), text_width, 2);
  EXPECT_NEAR(std::stod(totals[1]), text_width, 2);
  EXPECT_LT(std::stod(totals[2]), text_width / 2);
  const auto columns = all_matches(document, std::regex("<w:gridCol w:w=\"(\\d+)\"/>"));
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_LT(std::stod(columns[0]), std::stod(columns[1]));
  // Equal texts ask for equal widths, so shrinking must leave both columns the same.
  EXPECT_NEAR(std::stod(columns[2]), std::stod(columns[3]), 1);
  // The table without a Word counterpart still gets its following paragraph, which makes four
  // against three tables.
  EXPECT_EQ(all_matches(document, std::regex("(>after</w:t>)")).size(), 4u);
}

TEST_F(DocuWordTable, StackedPicturesFloatBelowEachOther) {
  auto table = std::make_unique<DocuTable>(2, QString("V"), DocuRole::None);
  auto pictures = std::make_unique<DocuTableVImages>(60, QString(), false);
  pictures->add_image("images/wide.png", "Isolated", 30);
  // The second picture starts where the first ends: 30 mm at 36000 EMU each give the offset
  // 1080000. Its own 25 mm are 70.87 pt; less 13, halved and in twentieths of a point, that is a
  // spacing of 579.
  pictures->add_image("images/square.png", "In context", 25);
  table->add_row(word_text("Net A"), std::move(pictures));
  const std::string document = document_of({table.get()});
  EXPECT_EQ(all_matches(document, std::regex("(<wp:anchor )")).size(), 2u);
  EXPECT_EQ(all_matches(document, std::regex("<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>(\\d+)<")),
            (std::vector<std::string>{"0", "1080000"}));
  EXPECT_NE(document.find(">Isolated</w:t>"), std::string::npos);
  EXPECT_NE(document.find(">In context</w:t>"), std::string::npos);
  // The second picture's paragraph keeps the space of a picture above 13 pt.
  EXPECT_NE(document.find("w:before=\"" + std::to_string(std::lround((25 / 25.4 * 72 - 13) * 0.5 * 20)) + "\""),
            std::string::npos);
}

// python3-docx reads the tables as Word does.
TEST_F(DocuWordTable, PythonDocxReadsTheTable) {
  // A missing interpreter makes waitForFinished return false and a missing module gives a non-zero
  // exit code; both skip the test. The absolute path selects the system's Python whatever PATH
  // says.
  QProcess probe;
  probe.start("/usr/bin/python3", {"-c", "import docx"});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
    GTEST_SKIP() << "needs /usr/bin/python3 with python-docx (Debian package python3-docx)";
  const auto table = parts_table();
  // Called for the file it leaves at target; the returned text is not needed.
  document_of({table.get()});
  // Prints a single JSON object, so standard output can be parsed as a whole. Row 3 is the last
  // one, because the merged picture row is row 2.
  const char* script = R"(
import docx, json, sys
d = docx.Document(sys.argv[1])
t = d.tables[0]
print(json.dumps({"tables": len(d.tables), "rows": len(t.rows), "columns": len(t.columns),
  "header": [c.text for c in t.rows[0].cells], "r1": [c.text for c in t.rows[1].cells],
  "last": [c.text for c in t.rows[3].cells]}))
)";
  QProcess python;
  python.start("/usr/bin/python3", {"-c", script, QString::fromStdString(target.string())});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  EXPECT_EQ(result["tables"].toInt(), 1);
  EXPECT_EQ(result["rows"].toInt(), 4);
  EXPECT_EQ(result["columns"].toInt(), 3);
  EXPECT_EQ(result["header"].toArray(), (QJsonArray{"Name", "Type", "Result"}));
  EXPECT_EQ(result["r1"].toArray(), (QJsonArray{"R1", "RES0603", "No violations found"}));
  // python-docx joins the paragraphs of a cell with line breaks. The picture's paragraph has no
  // text and the caption follows in its own, hence the leading break; the indicator above floats
  // in the paragraph of its text and adds none.
  EXPECT_EQ(result["last"].toArray(), (QJsonArray{"C1", "\nECAD", "ok"}));
}

}  // namespace
}  // namespace quorlitex

/*
 * Runs write_word_document on small hand-written chapters in a temporary folder, then unpacks the
 * saved docx and looks for the XML fragments each part must hold. The fixture supplies the
 * pictures, a fixed date and two chapter functions that type through WordWriter's selection. Some
 * tests share these chapters, so counts of page breaks, pictures and headings depend on what both
 * type. Other tests read the same docx through python-docx or check how a run ends when it is
 * cancelled or fails. The last ones drive the word:: objects directly and inspect their model.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <regex>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordModel.h"
#include "QuorlitexGUI/tests/ZipMember.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

namespace fs = std::filesystem;
using CancelState = KestUtil::ProgressObserver::CancelState;

// One fixed interpreter serves both the probe for the docx module and the script itself, so a
// successful probe holds for the script too.
const char kPython[] = "/usr/bin/python3";

using testing::zip_member;

// The search resumes one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa". Callers end the pattern with a blank or bracket where a longer tag name
// must not match, or leave off the closing quote to count every heading level at once.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper: a failed save marks the
// test as failed, but the caller carries on.
void write_png(const fs::path& path, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// A working folder with the pictures a report refers to, and a source whose chapters type
// what the element writers type.
class WordWriterTest : public ::testing::Test {
 protected:
  // The target lies beside the working folder, not in it, so a file found there was put there by
  // the run and not by this setup. The date is fixed because the title block prints it and the
  // tests compare it as text.
  void SetUp() override {
    work = fs::path(dir.path().toStdString()) / "temporary_1";
    fs::create_directories(work / "images");
    fs::create_directories(work / "layout");
    write_png(work / "images/customImage1.png", 200, 100);
    write_png(work / "images/view.png", 128, 72);
    write_png(work / "layout/indicator_ok.png", 16, 16);
    source.working_folder = KestUtil::from_path(work);
    source.layout_folder = KestUtil::from_path(work / "layout");
    source.current_date = [] { return std::string("16.12.2026"); };
    target = fs::path(dir.path().toStdString()) / "report.docx";
  }

  // Chapter: heading, a paragraph, a centred picture, a group with a floating picture cell.
  static void introduction(CancelState&, WordWriter& w) {
    // Each of the two chapters opens with a page break and the contents add one more, which makes
    // the three breaks counted in the structure test.
    w.selection_().InsertNewPage();
    w.start_heading(1);
    // The sharp s, the ampersand and the angle brackets check UTF-8 and XML escaping: the markup
    // must come out as visible text, not as bold.
    w.selection_().TypeText(L"Ma\u00DF & <b>50%</b>");
    w.selection_().TypeParagraph();
    w.selection_().TypeText(L"First line\nsecond line");
    w.selection_().TypeParagraph();
    w.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
    // The picture takes 80 percent of the text width, which is in centimetres until this
    // conversion: 17 cm would give 13.6 cm.
    const float width = w.application_().CentimetersToPoints(static_cast<float>(80 * w.text_width / 100));
    // The picture is only queued here. A missing file therefore does not fail the chapter but a
    // later step, as the "missing picture" case of RunOutcomes shows.
    w.queue_picture(w.selection_().Range_(), L"images/customImage1.png", width);
    w.selection_().TypeParagraph();
    w.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
    w.start_heading(2);
    w.selection_().TypeText(L"Details");
    w.selection_().TypeParagraph();
    w.font_().put_Bold(w.false_value);
    // Level 10 lies outside the heading levels 1 to 9, so this text must become a plain unnumbered
    // paragraph and stay out of the heading count.
    w.start_heading(10);
    w.selection_().TypeText(L"Plain after level 10");
    w.selection_().TypeParagraph();
  }

  // A 3-column table with a header row, as the table writer types it.
  static void table_chapter(CancelState&, WordWriter& w) {
    w.selection_().InsertNewPage();
    w.start_heading(1);
    w.selection_().TypeText(L"Parts");
    w.selection_().TypeParagraph();
    // Two places are taken before the table exists: the table goes in at the first, and the
    // second, one paragraph further, is where typing resumes afterwards.
    const word::Range before = w.selection_().Range_();
    w.selection_().TypeParagraph();
    const word::Range after = w.selection_().Range_();
    word::Table table = w.document_().Tables_().Add(before, 3, 3, 1, 1);
    // The map collects extra width by column number for one table, so entries of an earlier table
    // must not remain in it.
    w.column_widths.clear();
    table.Rows_().put_Alignment(1);
    const wchar_t* cells[3][3] = {{L"Name", L"Type", L"Result"}, {L"R1", L"RES0603", L""}, {L"C1", L"CAP", L""}};
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) {
        // Cells and columns count from 1 while the text array counts from 0, hence the r - 1 and c
        // - 1 when the text is typed.
        word::Cell cell = table.Cell_(r, c);
        w.current_column = c;
        cell.Range_().Select();
        w.refresh_selection();
        cell.put_VerticalAlignment(1);
        if (r == 1) w.font_().put_Bold(w.true_value);
        // Only column 3 of the two body rows gets an indicator, which gives the two floating
        // pictures the structure test counts.
        if (r > 1 && c == 3) {
          const float size = w.application_().CentimetersToPoints(4 * 0.1f);
          WordPictureEntry& entry = w.queue_picture(w.selection_().Range_(), L"layout/indicator_ok.png", size);
          // Setting this after queueing still takes effect because the picture is placed later. It
          // turns the inline picture into an anchored one with text beside it.
          entry.floating = true;
          w.selection_().TypeText(L"No violations found");
          // The widest picture of the column decides. Both rows ask for 0.4 cm, so the entry stays
          // at 0.4 cm rather than adding up.
          w.column_widths[c] = std::max(w.column_widths[c], size);
        }
        w.selection_().TypeText(cells[r - 1][c - 1]);
        if (r == 1) w.font_().put_Bold(w.false_value);
      }
    // Fitting comes first because the loop below adds to the widths it leaves. Column 3 grows by
    // 0.4 cm for the picture and another 0.4 cm of room; the columns without an entry keep their
    // fitted width.
    table.Columns_().AutoFit();
    for (const auto& [column, width] : w.column_widths)
      table.Columns_().Item(column).put_Width(table.Columns_().Item(column).Width() + width +
                                              w.application_().CentimetersToPoints(0.4f));
    // The insertion point still stands in the last cell. Without this step the page break and the
    // contents would be typed into the table.
    after.Select();
    w.refresh_selection();
    // The table of contents of the automatic content.
    w.selection_().InsertNewPage();
    w.font_().put_Bold(w.true_value);
    w.font_().put_Size(14);
    w.selection_().TypeText(L"Contents");
    w.font_().put_Bold(w.false_value);
    w.font_().put_Size(11);
    word::TableOfContentsOptions options;
    options.use_heading_styles = true;
    options.upper_heading_level = L"1";
    options.lower_heading_level = L"2";
    options.use_fields = true;
    options.table_id = L"TableOfContents";
    options.right_align_page_numbers = options.include_page_numbers = true;
    options.use_hyperlinks = options.hide_page_numbers_in_web = options.use_outline_levels = true;
    options.added_styles = L"";
    w.table_of_contents = w.document_().TablesOfContents_().Add(w.selection_().Range_(), options);
  }

  // Each test gets its own fixture object and so its own folder, which is deleted with everything
  // in it when the fixture goes away.
  QTemporaryDir dir;
  fs::path work;
  fs::path target;
  WordDocumentSource source;
};

TEST_F(WordWriterTest, WritesTheReportStructure) {
  source.header_title = L"Creepage and Clearance Analysis";
  source.header_company = L"ACME";
  source.header_left = L"Left text";
  source.header_right = L"Right text";
  source.logo_width = 50;
  std::wstring logo_target;
  // The callback receives the path where the writer wants the logo and returns the path to use.
  // The wanted path is kept to check that it is logo.png in the layout folder.
  source.export_logo = [&](const std::wstring& to) {
    logo_target = to;
    write_png(KestUtil::to_path(to), 64, 32);
    return to;
  };
  source.chapters = {introduction, table_chapter};
  CancelState cancel;
  // The start value is no step number, so the 0 checked below must have been written by the
  // successful run.
  int failed = -5;
  ASSERT_TRUE(write_word_document(source, cancel, KestUtil::from_path(target), &failed));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(KestUtil::to_path(logo_target), work / "layout/logo.png");

  const auto document = zip_member(target, "word/document.xml");
  ASSERT_TRUE(document.has_value());
  // Title block: logo, title bold 18 pt centred, company, date, rule.
  EXPECT_NE(document->find("<w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/><w:bCs/><w:sz w:val=\"36\"/>"),
            std::string::npos);
  EXPECT_NE(document->find(">Creepage and Clearance Analysis</w:t>"), std::string::npos);
  EXPECT_NE(document->find(">16.12.2026</w:t>"), std::string::npos);
  EXPECT_NE(document->find("o:hr=\"t\" fillcolor=\"#000000\""), std::string::npos);
  EXPECT_NE(document->find("o:hrnoshade=\"t\""), std::string::npos);
  // Headings with the outline numbering; level 10 is a plain paragraph.
  EXPECT_NE(document->find("<w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
                           "</w:numPr><w:spacing w:after=\"240\"/>"),
            std::string::npos);
  // Spacing is stored in twentieths of a point, so 120 is the 6 pt of level 2 and 240 the 12 pt of
  // level 1. The stored list level counts from 0, so level 2 appears as 1.
  EXPECT_NE(document->find("<w:pStyle w:val=\"Heading2\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/>"
                           "</w:numPr><w:spacing w:after=\"120\"/>"),
            std::string::npos);
  EXPECT_EQ(count_of(*document, "<w:pStyle w:val=\"Heading"), 3u);
  EXPECT_NE(document->find("Ma\xC3\x9F &amp; &lt;b&gt;50%&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(count_of(*document, "<w:br w:type=\"page\"/>"), 3u);
  // Pictures: the logo and the custom image inline, the indicators floating.
  EXPECT_EQ(count_of(*document, "<wp:inline "), 2u);
  EXPECT_EQ(count_of(*document, "<wp:anchor "), 2u);
  EXPECT_NE(document->find("<wp:wrapSquare wrapText=\"right\"/>"), std::string::npos);
  // One table, centred, three columns, header row first.
  EXPECT_EQ(count_of(*document, "<w:tbl>"), 1u);
  EXPECT_EQ(count_of(*document, "<w:gridCol "), 3u);
  EXPECT_NE(document->find("<w:tblStyle w:val=\"TableGrid\"/>"), std::string::npos);
  EXPECT_NE(document->find("<w:vAlign w:val=\"center\"/>"), std::string::npos);
  // Table of contents, updated on open.
  EXPECT_NE(document->find("<w:fldChar w:fldCharType=\"begin\" w:dirty=\"true\"/></w:r><w:r><w:instrText "
                           "xml:space=\"preserve\"> TOC \\o &quot;1-2&quot; \\h \\z \\u </w:instrText>"),
            std::string::npos);
  // Heading numbers come from the list numbering and are not part of the heading text, so a match
  // with the number typed out can only be an entry of the contents.
  EXPECT_NE(document->find(">1. Ma\xC3\x9F &amp; &lt;b&gt;50%&lt;/b&gt;</w:t>"), std::string::npos);
  EXPECT_NE(document->find(">1.1. Details</w:t>"), std::string::npos);
  EXPECT_NE(document->find(">2. Parts</w:t>"), std::string::npos);
  // First page without header and footer; A4 with 2 cm margins.
  EXPECT_NE(document->find("<w:titlePg/>"), std::string::npos);
  // Margins are in twentieths of a point: 2 cm / 2.54 * 1440 = 1133.9, rounded to 1134.
  EXPECT_NE(document->find("<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\""),
            std::string::npos);
  EXPECT_NE(document->find("<w:headerReference w:type=\"default\""), std::string::npos);
  EXPECT_NE(document->find("<w:headerReference w:type=\"first\""), std::string::npos);

  const auto numbering = zip_member(target, "word/numbering.xml");
  ASSERT_TRUE(numbering.has_value());
  EXPECT_NE(numbering->find("<w:name w:val=\"u-fendrale\"/>"), std::string::npos);
  EXPECT_NE(numbering->find("<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
                            "<w:suff w:val=\"space\"/><w:lvlText w:val=\"%1.\"/>"),
            std::string::npos);
  EXPECT_NE(numbering->find("<w:suff w:val=\"space\"/><w:lvlText w:val=\"%1.%2.\"/>"), std::string::npos);
  // The list defines nine levels. Two carry a number format, and the other seven have empty text
  // but share the same indent, hence 7 here and 9 below.
  EXPECT_EQ(count_of(*numbering, "<w:suff w:val=\"nothing\"/><w:lvlText w:val=\"\"/>"), 7u);
  EXPECT_EQ(count_of(*numbering, "<w:ind w:left=\"1134\" w:hanging=\"1134\"/>"), 9u);

  const auto header = zip_member(target, "word/header1.xml");
  ASSERT_TRUE(header.has_value());
  // The right tab stands at the end of the 17 cm text width, 17 / 2.54 * 1440 = 9638 rounded, so
  // the right text ends at the margin.
  EXPECT_NE(header->find("<w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"1\" w:color=\"auto\"/></w:pBdr>"
                         "<w:tabs><w:tab w:val=\"right\" w:leader=\"none\" w:pos=\"9638\"/></w:tabs>"),
            std::string::npos);
  EXPECT_NE(header->find(">Left text</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">Right text<"),
            std::string::npos);
  const auto footer = zip_member(target, "word/footer1.xml");
  ASSERT_TRUE(footer.has_value());
  EXPECT_NE(footer->find("<w:jc w:val=\"center\"/>"), std::string::npos);
  EXPECT_NE(footer->find(">Page </w:t>"), std::string::npos);
  EXPECT_NE(footer->find("> PAGE </w:instrText>"), std::string::npos);
  EXPECT_NE(footer->find("> NUMPAGES </w:instrText>"), std::string::npos);
  // The first page's header and footer are empty.
  EXPECT_EQ(zip_member(target, "word/header2.xml")->find("<w:t"), std::string::npos);
  EXPECT_EQ(zip_member(target, "word/footer2.xml")->find("<w:t"), std::string::npos);

  const auto settings = zip_member(target, "word/settings.xml");
  ASSERT_TRUE(settings.has_value());
  EXPECT_NE(settings->find("<w:updateFields w:val=\"true\"/>"), std::string::npos);
  // Four media files for three different pictures: the logo, the custom image, and the indicator
  // stored once for each of its two cells.
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(zip_member(target, "word/media/image" + std::to_string(i) + ".png")) << i;
  EXPECT_FALSE(zip_member(target, "word/media/image5.png"));
}

// python3-docx reads what Word reads.
TEST_F(WordWriterTest, PythonDocxOpensTheDocument) {
  QProcess probe;
  probe.start(kPython, {"-c", "import docx"});
  // An interpreter that cannot start makes the wait fail, and a missing module gives a non-zero
  // exit code. Either one skips the test instead of failing it.
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
    GTEST_SKIP() << "needs /usr/bin/python3 with python-docx (Debian package python3-docx)";
  source.header_left = L"Left";
  source.chapters = {introduction, table_chapter};
  CancelState cancel;
  ASSERT_TRUE(write_word_document(source, cancel, KestUtil::from_path(target)));
  // The script prints a single JSON object, so its output can be parsed whole. With -c, the first
  // extra argument arrives as sys.argv[1].
  const char* script = R"(
import docx, json, sys
d = docx.Document(sys.argv[1])
s = d.sections[0]
print(json.dumps({
  "headings": [[p.style.name, p.text] for p in d.paragraphs if p.style.name.startswith("Heading")],
  "tables": [[len(t.rows), len(t.columns), t.cell(0, 0).text, t.cell(1, 0).text] for t in d.tables],
  "footer": [p.text for p in s.footer.paragraphs],
  "header": [p.text for p in s.header.paragraphs],
  "first_page": s.different_first_page_header_footer,
  "inline": len(d.inline_shapes),
  "width_cm": round(s.page_width.cm - s.left_margin.cm - s.right_margin.cm, 2),
}))
)";
  QProcess python;
  python.start(kPython, {"-c", script, QString::fromStdString(target.string())});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  const QJsonArray headings = result["headings"].toArray();
  ASSERT_EQ(headings.size(), 3);
  EXPECT_EQ(headings[0].toArray()[0].toString(), "Heading 1");
  EXPECT_EQ(headings[0].toArray()[1].toString(), QString::fromUtf8("Ma\xC3\x9F & <b>50%</b>"));
  EXPECT_EQ(headings[1].toArray()[0].toString(), "Heading 2");
  EXPECT_EQ(headings[2].toArray()[1].toString(), "Parts");
  const QJsonArray tables = result["tables"].toArray();
  ASSERT_EQ(tables.size(), 1);
  EXPECT_EQ(tables[0].toArray()[0].toInt(), 3);
  EXPECT_EQ(tables[0].toArray()[1].toInt(), 3);
  EXPECT_EQ(tables[0].toArray()[2].toString(), "Name");
  EXPECT_EQ(tables[0].toArray()[3].toString(), "R1");
  // python-docx does not compute fields, so both numbers are the results saved inside the PAGE and
  // NUMPAGES fields.
  EXPECT_EQ(result["footer"].toArray()[0].toString(), "Page 1 of 1");
  EXPECT_EQ(result["header"].toArray()[0].toString(), "Left");
  EXPECT_TRUE(result["first_page"].toBool());
  // Only the custom image counts: the floating indicators are not inline shapes, and this run sets
  // up no logo.
  EXPECT_EQ(result["inline"].toInt(), 1);
  EXPECT_DOUBLE_EQ(result["width_cm"].toDouble(), 17.0);
}

TEST_F(WordWriterTest, RunOutcomes) {
  // One row is one run: the first flags choose the conditions, and the fields from ok on hold the
  // expected outcome. failed_step is the number reported through the last argument, 0 when the run
  // succeeds.
  struct Case {
    const char* what;
    bool cancel_first;
    bool open_when_finished;
    bool give_path;
    bool missing_picture;
    bool ok;
    int failed_step;
    bool saved;
    bool shown;
  };
  const Case cases[] = {
      {"saved", false, false, true, false, true, 0, true, false},
      {"cancel before the start", true, false, true, false, false, 2, false, false},
      {"no path", false, false, false, false, false, 18, false, false},
      {"open when finished saves nothing at the path", false, true, true, false, true, 0, false, true},
      {"missing picture", false, false, true, true, false, 14, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so a file left by the case before would spoil the existence
    // checks.
    fs::remove(target);
    fs::remove(work / "Document1.docx");
    // Each case changes a copy, so its settings do not carry over to the next one.
    WordDocumentSource run = source;
    run.open_when_finished = c.open_when_finished;
    bool started = false;
    std::vector<fs::path> opened;
    // The replaced start shows whether the run got as far as creating the application, and the
    // opener records the file instead of launching a program.
    run.start_word = [&] {
      started = true;
      auto app = std::make_unique<word::_Application>();
      app->opener = [&](const fs::path& file) {
        opened.push_back(file);
        return true;
      };
      return app;
    };
    run.chapters = {[&c](CancelState&, WordWriter& w) {
      w.selection_().TypeText(L"text");
      w.selection_().TypeParagraph();
      if (c.missing_picture) w.queue_picture(w.selection_().Range_(), L"images/none.png", 10);
    }};
    CancelState cancel;
    cancel.set_cancelled(c.cancel_first);
    int failed = -1;
    const std::optional<std::wstring> path =
        c.give_path ? std::optional<std::wstring>(KestUtil::from_path(target)) : std::nullopt;
    EXPECT_EQ(write_word_document(run, cancel, path, &failed), c.ok);
    EXPECT_EQ(failed, c.failed_step);
    // Only the run cancelled beforehand stops before the application is created; the one without a
    // path gets that far and fails later, at step 18.
    EXPECT_EQ(started, !c.cancel_first);
    EXPECT_EQ(fs::exists(target), c.saved);
    EXPECT_EQ(opened.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      // With open_when_finished the document is saved under this name in the working folder and
      // handed to the opener, while the target path stays empty.
      EXPECT_EQ(opened[0], work / "Document1.docx");
      EXPECT_TRUE(zip_member(opened[0], "word/document.xml").has_value());
    }
  }
}

// Cancelling takes effect between chapters: the first one runs to its end, the second is never
// called, and nothing is saved.
TEST_F(WordWriterTest, CancelDuringTheChaptersStopsTheRun) {
  int written = 0;
  source.chapters = {[&](CancelState& cancel, WordWriter&) {
                       ++written;
                       cancel.set_cancelled();
                     },
                     [&](CancelState&, WordWriter&) { ++written; }};
  CancelState cancel;
  int failed = 0;
  EXPECT_FALSE(write_word_document(source, cancel, KestUtil::from_path(target), &failed));
  EXPECT_EQ(failed, 10);
  EXPECT_EQ(written, 1);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(WordWriterTest, WithoutHeaderTextsThereIsNoHeaderButAFooter) {
  source.export_logo = [](const std::wstring&) { return std::wstring(); };  // logo.png already there
  CancelState cancel;
  ASSERT_TRUE(write_word_document(source, cancel, KestUtil::from_path(target)));
  EXPECT_FALSE(zip_member(target, "word/header1.xml").has_value());
  const auto footer = zip_member(target, "word/footer1.xml");
  ASSERT_TRUE(footer.has_value());
  EXPECT_NE(footer->find("> NUMPAGES </w:instrText>"), std::string::npos);
  const auto document = zip_member(target, "word/document.xml");
  EXPECT_EQ(document->find("<w:drawing>"), std::string::npos);
  // The search names the default type, because only the header of the ordinary pages depends on
  // the header texts.
  EXPECT_EQ(document->find("<w:headerReference w:type=\"default\""), std::string::npos);
  EXPECT_NE(document->find("<w:footerReference w:type=\"default\""), std::string::npos);
}

TEST_F(WordWriterTest, ALogoIsAPercentageOfTheTextWidth) {
  source.logo_width = 50;
  source.export_logo = [](const std::wstring& to) {
    write_png(KestUtil::to_path(to), 100, 50);
    return to;
  };
  CancelState cancel;
  ASSERT_TRUE(write_word_document(source, cancel, KestUtil::from_path(target)));
  const auto document = zip_member(target, "word/document.xml");
  ASSERT_TRUE(document.has_value());
  // Half of 17 cm in EMU (360000 per cm), height by the aspect ratio.
  std::smatch extent;
  ASSERT_TRUE(std::regex_search(*document, extent, std::regex("<wp:extent cx=\"(\\d+)\" cy=\"(\\d+)\"/>")));
  // 50 percent of 17 cm is 8.5 cm, and 8.5 * 360000 = 3060000. The 100 x 50 picture halves that
  // for the height, 1530000. The tolerance of 2 absorbs rounding on the way through points.
  EXPECT_NEAR(std::stod(extent[1]), 3060000, 2);
  EXPECT_NEAR(std::stod(extent[2]), 1530000, 2);
}

TEST_F(WordWriterTest, StartHeadingLevels) {
  struct Case {
    int level;
    long style;
    float space_after;
    bool numbered;
  };
  // For levels 1 to 9 the style number is -(level + 1), so 1 gives -2 and 9 gives -10. Levels 0
  // and 10 are the neighbours just outside and fall back to -1, without spacing or numbering.
  const Case cases[] = {{1, -2, 12, true}, {2, -3, 6, true}, {9, -10, 6, true}, {0, -1, 0, false}, {10, -1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    WordWriter w;
    // The writer is put together by hand in order of dependence: the document comes from the
    // application, the selection needs the open document, and the numbering is a list template of
    // that document.
    w.application = std::make_unique<word::_Application>();
    w.document = w.application->Documents_().Add();
    w.refresh_selection();
    w.heading_numbering = w.document_().ListTemplates_().Add(true, std::wstring(L"u-fendrale"));
    w.start_heading(c.level);
    EXPECT_EQ(w.paragraph_format_().Style(), c.style);
    EXPECT_FLOAT_EQ(w.paragraph_format_().SpaceAfter(), c.space_after);
    const auto& paragraph = *w.document->model_()->body.blocks.front().paragraph;
    EXPECT_EQ(paragraph.properties.list != nullptr, c.numbered);
    if (c.numbered) {
      EXPECT_EQ(paragraph.properties.list_level, c.level - 1);
    }
  }
  // Without heading numbering a heading fails as Word would on a missing reference.
  WordWriter w;
  w.application = std::make_unique<word::_Application>();
  w.document = w.application->Documents_().Add();
  w.refresh_selection();
  try {
    w.start_heading(1);
    FAIL() << "no error";
  } catch (const word::ComError& e) {
    EXPECT_EQ(e.hresult, word::kErrorPointer);
  }
}

// Ranges keep their place while more is typed, split and inserted around them.
TEST(WordAutomation, RangesKeepTheirPlace) {
  word::_Application app;
  word::_Document document = app.Documents_().Add();
  word::Selection selection = app.Selection_();
  selection.TypeText(L"A");
  // The range is taken before "B" exists, so it marks the place right after "A" and must not drift
  // to the end as typing goes on.
  const word::Range after_a = selection.Range_();
  selection.TypeText(L"B");
  selection.TypeParagraph();
  selection.TypeText(L"C\tD\x01");
  // This refers to the live model, not a copy, so later edits show up through it and through the
  // paragraphs taken from it.
  const auto& body = document.model_()->body;
  ASSERT_EQ(body.blocks.size(), 2u);
  // A field put at the first range lands between "A" and "B".
  selection.Fields_().Add(after_a, word::wdFieldPage);
  const auto& first = *body.blocks[0].paragraph;
  std::vector<word::model::Item::Kind> kinds;
  for (const auto& item : first.items)
    if (item.is_content()) kinds.push_back(item.kind);
  EXPECT_EQ(kinds, (std::vector<word::model::Item::Kind>{word::model::Item::Text, word::model::Item::Field,
                                                         word::model::Item::Text}));
  const auto& second = *body.blocks[1].paragraph;
  std::wstring text;
  for (const auto& item : second.items) text += item.kind == word::model::Item::Tab ? L"<tab>" : item.text;
  EXPECT_EQ(text, L"C<tab>D");  // the control character cannot be stored
  // Selecting the range puts the insertion point right after it.
  after_a.Select();
  selection.TypeText(L"x");
  std::wstring joined;
  // The field adds nothing to the joined text, so "AxB" proves that the letter landed between the
  // two others, on whichever side of the field.
  for (const auto& item : first.items) joined += item.kind == word::model::Item::Text ? item.text : L"";
  EXPECT_EQ(joined, L"AxB");
  // A closed document refuses every call.
  document.Close(word::wdDoNotSaveChanges);
  EXPECT_THROW(selection.TypeText(L"late"), word::ComError);
  EXPECT_THROW(app.Selection_(), word::ComError);
}

TEST(WordAutomation, TablesMergeAndFitColumns) {
  word::_Application app;
  word::_Document document = app.Documents_().Add();
  word::Selection selection = app.Selection_();
  selection.TypeText(L"before");
  // The range sits at the end of the "before" paragraph, so adding the table there must give three
  // blocks: that paragraph, the table and the paragraph typed next.
  const word::Range place = selection.Range_();
  selection.TypeParagraph();
  word::Table table = document.Tables_().Add(place, 2, 3, 1, 1);
  // Text before the range stays in its own paragraph ahead of the table.
  const auto& body = document.model_()->body;
  ASSERT_EQ(body.blocks.size(), 3u);
  EXPECT_TRUE(body.blocks[0].paragraph && body.blocks[1].table && body.blocks[2].paragraph);
  table.Cell_(1, 1).Range_().Select();
  selection.TypeText(L"a much longer text in the first column");
  table.Cell_(2, 1).Range_().Select();
  selection.TypeText(L"spanning");
  // Column 1 holds the long text and column 2 is empty, so fitting to the contents must leave the
  // first one wider.
  table.Columns_().AutoFit();
  EXPECT_GT(table.Columns_().Item(1).Width(), table.Columns_().Item(2).Width());
  // Switched off only after fitting, this keeps the widths and makes the saved table use the fixed
  // layout checked below.
  table.put_AllowAutoFit(false);
  table.Cell_(2, 1).Merge(table.Cell_(2, 3));
  table.Cell_(1, 2).Range_().Borders_().Item(word::wdBorderBottom).put_LineWidth(word::wdLineWidth150pt);
  // Rows and columns count from 1, so row 3 of two and column 4 of three are the first ones past
  // the end.
  EXPECT_THROW(table.Cell_(3, 1), word::ComError);
  EXPECT_THROW(table.Columns_().Item(4), word::ComError);
  // The archive is read inside the lambda because the temporary folder, and the file with it, is
  // gone once the lambda returns.
  const std::string xml = *[&] {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "t.docx";
    document.SaveAs(KestUtil::from_path(file));
    return zip_member(file, "word/document.xml");
  }();
  EXPECT_NE(xml.find("<w:gridSpan w:val=\"3\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:tblLayout w:type=\"fixed\"/>"), std::string::npos);
  // Border widths are stored in eighths of a point, so 1.5 pt becomes 12.
  EXPECT_NE(xml.find("<w:bottom w:val=\"single\" w:sz=\"12\""), std::string::npos);
  // Three cells remain in the first row and one merged cell in the second, which spans all three
  // columns.
  EXPECT_EQ(count_of(xml, "<w:tc>"), 4u);
}

}  // namespace
}  // namespace quorlitex

// The documentation run end to end on the plate session with the shown window: a layout with
// the title page and a chapter holding a text, a three-column table, a custom image, a view
// picture and an attached two-page PDF, created through the dialog's "Create Documentation"
// button as HTML, as PDF by LuaLaTeX and by pdfLaTeX, and as a Word document; refused targets;
// and a run cancelled while its pictures are rendered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <thread>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexGUI/tests/documentation/DocuManagerReset.h"
#include "QuorlitexGUI/tests/documentation/ReportFiles.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

using testing::program_output;
using testing::read_bytes;
using testing::write_bytes;

const QString kPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");
const QString kChapter = QStringLiteral("Findings");
// Holds a letter outside ASCII and characters that need escaping in HTML or LaTeX. The tags are
// plain text here: the PDF and Word tests expect to read them back literally.
const QString kText = QStringLiteral("Ma\u00DF & <b>50%</b>");
// A text that starts with a line break and holds characters outside the main fonts and
// every character LaTeX escapes.
const QString kSpecialLine = QStringLiteral("\u00E4 \u00B5 \u03A9 \u2264 \u2265 \u4E2D\u6587 & % $ # _ { } ~ ^ \\");
const QString kSpecial = QStringLiteral("\n") + kSpecialLine;

// A two-page PDF: one line of text per page, offsets in its cross-reference table.
QByteArray two_page_pdf() {
  // Entry i becomes PDF object i + 1, so references such as "4 0 R" depend on this order. The two
  // empty entries, objects 4 and 6, are the page contents filled in by the loop below.
  QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
      "",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (int page : {1, 2}) {
    const QByteArray stream = "BT /F1 24 Tf 72 720 Td (Attached page " + QByteArray::number(page) + ") Tj ET";
    objects[page == 1 ? 3 : 5] =
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  }
  QByteArray pdf = "%PDF-1.4\n";
  QList<int> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the table needs the position of its first byte.
    // The first object starts at 9, the length of the header line.
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const int xref = pdf.size();
  // The table has one entry more than there are objects, for the free entry 0: 7 objects give "0
  // 8". The format wants entries of exactly 20 bytes, so the offset is padded to ten digits and a
  // space stands before the line break; 9 becomes "0000000009 00000 n ".
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (int offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// A picture of the 3D view as the report's content asks for one: requested from the run's
// image generator while the element is written, shown through a one-column picture table.
class ViewPicture final : public DocuAbstract {
 public:
  // The manager is kept as a reference and has to outlive this element. The cell gets no picture
  // yet, since its file name is known only once write() has requested it.
  explicit ViewPicture(const DocumentationManager& manager)
      : DocuAbstract(DocuKind::Hidden, QStringLiteral("View"), DocuRole::None),
        manager(manager),
        table(1, QStringLiteral("View"), DocuRole::None) {
    auto cell = std::make_unique<DocuTableImage>(120, QString(), true);
    // Taken before the cell moves into the table, which owns it from then on.
    picture = cell.get();
    table.add_row(std::move(cell));
  }
  // Can be const although it changes the cell, because picture points to a non-const object.
  // Replacing the list instead of adding to it keeps a second run from showing the first run's
  // picture too.
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override {
    DocumentationImageGenerator* generator = manager.image_generator();
    if (generator == nullptr || manager.session() == nullptr) return;
    picture->images() = {generator->request_view_image(manager.session()->read().m_session_view,
                                                       QuorlitexCore::View3D::PathViewType::Global, std::nullopt)};
    table.write(cancel, writer, output);
  }

 private:
  const DocumentationManager& manager;
  DocuTable table;
  DocuTableImage* picture = nullptr;
};

// Builds one layout in the application's manager for all the tests, which differ in document type,
// target and prompt answers. They replace the manager's prompts so that no file dialog opens,
// press the real button through create() and then look at the files and at the messages written
// since a PaneMark. CancelWhileRendering calls the manager directly instead, since it needs its
// own cancel state.
class DocuRunRoad : public ShownController {
 protected:
  void SetUp() override {
    ShownController::SetUp();
    // The session comes first, since ViewPicture needs one to request its picture. A fatal failure
    // in SetUp also keeps the test body from running.
    ASSERT_TRUE(app->do_reset_and_import(kPlate));
    QApplication::processEvents();
    DocumentationManager& m = docu();
    m.restore_default_layout();
    // The settings and the title page, then the user's chapter.
    auto& chapters = m.chapters();
    std::erase_if(chapters, [](const auto& c) {
      return c->name() != QLatin1String("General") && c->name() != QLatin1String("Title Page");
    });
    chapters.push_back(std::make_unique<DocuChapter>(nullptr, kChapter));
    DocuChapter& chapter = *chapters.back();
    chapter.append(std::make_unique<DocuText>(QStringLiteral("Text"), kText, DocuRole::None));
    chapter.append(std::make_unique<DocuText>(QStringLiteral("Special"), kSpecial, DocuRole::None));
    auto table = std::make_unique<DocuTable>(3, QStringLiteral("Table"), DocuRole::None);
    DocuTableRow header, row;
    for (const char* t : {"Part", "Net", "Distance"}) header.push_back(std::make_unique<DocuTableString>(QString::fromLatin1(t), QString(), false));
    for (const char* t : {"Box A", "N1", "3.000 mm"}) row.push_back(std::make_unique<DocuTableString>(QString::fromLatin1(t), QString(), false));
    table->add_row(std::move(header));
    table->add_row(std::move(row));
    table->set_use_header(true);
    chapter.append(std::move(table));
    auto image = std::make_unique<DocuImage>(nullptr, QStringLiteral("Image"), DocuRole::None, 50);
    QImage red(64, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    image->set_image(QStringLiteral("red.png"), red);
    chapter.append(std::move(image));
    chapter.append(std::make_unique<ViewPicture>(m));
    auto pdf = std::make_unique<DocuPDF>(nullptr, QStringLiteral("PDF"), DocuRole::None);
    // The bytes are handed over directly, so no file has to exist at this path. Its name still
    // matters: the HTML test expects the space as an underscore in images/Attached_Spec.pdf.
    pdf->set_pdf(QStringLiteral("/data/Attached Spec.pdf"), two_page_pdf());
    chapter.append(std::move(pdf));
    m.bind_layout_elements();
    m.refresh_chapters();
    // Keeps the runs from starting a desktop program; HtmlFolder turns it on again with its own
    // open_document.
    set_open_when_finished(false);
    m.image_quality()->set_selected(3);
    // click() does nothing on a disabled button, so create() depends on this.
    m.form().toolCreate->setEnabled(true);
    report = QString::fromStdWString(app->options().getReportDirectory().value_or(std::wstring()));
    // Fatal, because an empty path makes QDir search the working directory, and
    // expect_no_working_folder would then pass without having looked in the right place.
    ASSERT_FALSE(report.isEmpty());
  }
  void TearDown() override {
    // The manager is the application's and not the fixture's, so it is reset here, before the base
    // class tears down.
    reset_documentation_manager(docu());
    ShownController::TearDown();
  }

  static DocumentationManager& docu() { return app->documentation_manager(); }
  // The positions used are 0 for PDF by LuaLaTeX, 1 for HTML, 2 for Word and 3 for PDF by
  // pdfLaTeX. The radio is found by its role, which the cast relies on. apply_document_setting
  // then gives the manager the same position.
  void set_type(int position) {
    for (const auto& chapter : docu().chapters())
      for (const auto& e : chapter->children())
        if (e->role() == DocuRole::DocumentType) static_cast<DocuRadio&>(*e).set_selected(position);
    docu().apply_document_setting(DocuRole::DocumentType, position);
  }
  void set_open_when_finished(bool open) {
    for (const auto& chapter : docu().chapters())
      for (const auto& e : chapter->children())
        if (e->role() == DocuRole::OpenDocument) static_cast<DocuCheck&>(*e).set_checked(open);
  }
  // The callers read the results as soon as this returns, so the run has to be over within the
  // click and the 50 ms of event handling after it.
  void create() {
    docu().form().toolCreate->click();
    QTest::qWait(50);
  }
  // No working folder is left behind.
  void expect_no_working_folder() {
    const QStringList left = QDir(report).entryList({QStringLiteral("temporary_*")}, QDir::Dirs);
    EXPECT_TRUE(left.isEmpty()) << left.join(',').toStdString();
  }
  // The pictures of the run: the view's one at the document's size.
  static void expect_view_picture(const QImage& picture) {
    ASSERT_EQ(picture.size(), QSize(1280, 720));
    int coloured = 0;
    for (int y = 0; y < picture.height(); y += 8)
      for (int x = 0; x < picture.width(); x += 8) {
        // One pixel in eight is sampled in each direction, which gives 160 × 90 = 14400 samples. A
        // sample counts when red and green or green and blue differ by more than 24, or when its
        // value is below 200, so a white or light grey background does not count.
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - c.green()) > 24 || std::abs(c.green() - c.blue()) > 24 || c.value() < 200) ++coloured;
      }
    EXPECT_GT(coloured, 100);  // the model, not an empty frame
  }

  void create_pdf(int position, const char* chosen, const char* file);

  QString report;
  QTemporaryDir dir;
};

// Runs the button three times: with a folder that holds a file, with a missing one, and with an
// empty one that works. The first two must be refused with a message, and the file in the full
// folder must stay.
TEST_F(DocuRunRoad, HtmlFolder) {
  set_type(1);
  const QString full = dir.filePath(QStringLiteral("full"));
  QDir().mkpath(full);
  write_bytes(full + QStringLiteral("/old.txt"), "x");
  const QString target = dir.filePath(QStringLiteral("html"));
  QDir().mkpath(target);
  QString chosen = full;
  // Captures chosen by reference, so assigning it below changes the answer for the next run.
  docu().directory_prompt = [&] { return std::optional<QString>(chosen); };
  create();
  EXPECT_TRUE(boxes.contains(QStringLiteral("The selected directory is not empty!"))) << boxes.join('|').toStdString();
  EXPECT_EQ(QDir(full).entryList(QDir::Files), QStringList{QStringLiteral("old.txt")});
  chosen = dir.filePath(QStringLiteral("missing"));
  create();
  EXPECT_TRUE(boxes.contains(QStringLiteral("The selected directory does not exist!")));

  chosen = target;
  // Open when finished: the page goes to the desktop's program.
  set_open_when_finished(true);
  QStringList opened;
  docu().open_document = [&](const QString& path) { opened << path; };
  // Set after the refused runs, so that since() holds only the messages of the successful one.
  const PaneMark mark;
  create();
  EXPECT_EQ(opened, QStringList{QDir(target).filePath(QStringLiteral("index.html"))});
  const QString page = QString::fromUtf8(read_bytes(target + QStringLiteral("/index.html")));
  ASSERT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>"))) << page.left(200).toStdString();
  EXPECT_TRUE(page.contains(escape_docu_qtext(kText, DocumentType::Html)));
  // The leading line break of kSpecial turns into an HTML break, while the rest of the line is
  // expected in the page as typed, ampersand included.
  EXPECT_TRUE(page.contains(QStringLiteral("<br />") + kSpecialLine));
  EXPECT_TRUE(page.contains(kChapter));
  EXPECT_TRUE(page.contains(QStringLiteral("Creepage and Clearance Analysis")));
  // Every picture named by the page is there.
  QStringList pictures;
  const QRegularExpression img(QStringLiteral("<img [^>]*src=\"([^\"]+)\""));
  for (auto it = img.globalMatch(page); it.hasNext();) pictures << it.next().captured(1);
  EXPECT_GE(pictures.size(), 4) << pictures.join(',').toStdString();  // image, view, two PDF pages
  for (const QString& p : pictures) {
    EXPECT_TRUE(p.endsWith(QLatin1String(".png"))) << p.toStdString();
    // Loading the file shows both that it exists and that it decodes as a picture.
    EXPECT_FALSE(QImage(target + QLatin1Char('/') + p).isNull()) << p.toStdString();
  }
  EXPECT_TRUE(pictures.contains(QStringLiteral("images/auto_generated_0.png")));
  expect_view_picture(QImage(target + QStringLiteral("/images/auto_generated_0.png")));
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/images/Attached_Spec.pdf")));
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/layout/script.js")));
  const QString written = mark.since();
  EXPECT_TRUE(written.contains(QStringLiteral("Documentation successfully created at directory '") + target +
                               QStringLiteral("' after ")))
      << written.toStdString();
  EXPECT_FALSE(written.contains(QStringLiteral("screenshots!")));
  expect_no_working_folder();
  EXPECT_TRUE(docu().isEnabled());
}

// A PDF by the compiler of the type at `position`: the target chosen as `chosen` is `file`.
void DocuRunRoad::create_pdf(int position, const char* chosen, const char* file) {
  // The checks need poppler's tools as well as the compiler, so a machine without them skips the
  // test before a run is started.
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  const DocumentType type = position == 0 ? DocumentType::Pdf : DocumentType::PdfLarge;
  if (find_tex_compiler(type, {}).isEmpty() || pdftotext.isEmpty())
    GTEST_SKIP() << "TeX Live or poppler-utils missing (scripts/install-deps.sh installs them)";
  set_type(position);
  const QString target = dir.filePath(QString::fromLatin1(file));
  // The target already exists with other content, so a run that failed to replace it would show up
  // in the text checks below.
  write_bytes(target, "old pdf");
  // The prompt returns the name as the user typed it, while target is the name expected in the
  // end: "large" is answered and large.pdf must appear.
  docu().save_prompt = [&](const QString& filter) {
    EXPECT_EQ(filter, QStringLiteral("PDF (*.pdf)"));
    return std::optional<QString>(dir.filePath(QString::fromLatin1(chosen)));
  };
  const PaneMark mark;
  create();
  const QString written = mark.since();
  ASSERT_TRUE(written.contains(QStringLiteral("Documentation successfully created at '") + target))
      << written.toStdString();
  // The text that starts with a line break and the characters outside the main fonts cause
  // no error with either compiler.
  EXPECT_FALSE(written.contains(QStringLiteral("TeX Live reported errors"))) << written.toStdString();
  const QString text = program_output(pdftotext, {target, QStringLiteral("-")});
  EXPECT_TRUE(text.contains(kText)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Creepage and Clearance Analysis")));
  EXPECT_TRUE(text.contains(QStringLiteral("Attached page 2")));
  // LuaLaTeX shows every character, CJK through the fallback font.
  if (type == DocumentType::Pdf) EXPECT_TRUE(text.contains(kSpecialLine)) << text.toStdString();
  const QString info = program_output(QStringLiteral("pdfinfo"), {target});
  EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
  const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
  EXPECT_GE(pages.captured(1).toInt(), 4);  // title, chapter, two attached pages
  const QString images = program_output(QStringLiteral("pdfimages"), {QStringLiteral("-list"), target});
  int count = 0;
  QList<QPair<int, int>> sizes;
  // pdfimages prints page, number, type, width and height in the first five columns. Asking for
  // "image" in the third skips the heading and the soft masks, and the size check protects the
  // access to the fifth field.
  for (const QString& line : images.split(QLatin1Char('\n'))) {
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    if (fields.size() > 4 && fields[2] == QLatin1String("image")) {
      ++count;
      sizes << qMakePair(fields[3].toInt(), fields[4].toInt());
    }
  }
  EXPECT_GE(count, 2) << images.toStdString();
  EXPECT_TRUE(sizes.contains(qMakePair(1280, 720))) << images.toStdString();
  expect_no_working_folder();
}

// A suffix in capitals stays.
TEST_F(DocuRunRoad, PdfByLuaLaTeX) { create_pdf(0, "lua.PDF", "lua.PDF"); }

// No suffix gets ".pdf".
TEST_F(DocuRunRoad, PdfByPdfLaTeX) { create_pdf(3, "large", "large.pdf"); }

TEST_F(DocuRunRoad, WordDocument) {
  // waitForFinished also returns false when the program cannot be started, so a missing
  // interpreter skips the test just as a missing module does.
  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import docx")});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
    GTEST_SKIP() << "needs /usr/bin/python3 with python-docx (Debian package python3-docx)";
  set_type(2);
  const QString target = dir.filePath(QStringLiteral("report.docx"));
  write_bytes(target, "old docx");
  docu().save_prompt = [&](const QString& filter) {
    EXPECT_EQ(filter, QStringLiteral("Microsoft Office Word (*.docx)"));
    return std::optional<QString>(dir.filePath(QStringLiteral("report")));
  };
  const PaneMark mark;
  create();
  const QString written = mark.since();
  ASSERT_TRUE(written.contains(QStringLiteral("Documentation successfully created at '") + target))
      << written.toStdString();
  // Reads the document with python-docx and, for the numbering and the media files, straight from
  // the zip archive, then prints one JSON object. The checks stay on the C++ side, so that a
  // failure is reported by the test itself.
  const char* script = R"(
import docx, json, sys, zipfile
d = docx.Document(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])
footer = "".join(p._p.xml for p in d.sections[0].footer.paragraphs)
headings = [p for p in d.paragraphs if p.style.name == "Heading 1"]
print(json.dumps({
  "headings": [p.text for p in headings],
  "numbered": [p._p.pPr is not None and p._p.pPr.numPr is not None for p in headings],
  "level1": "w:lvlText w:val=\"%1.\"" in z.read("word/numbering.xml").decode(),
  "texts": [p.text for p in d.paragraphs],
  "tables": [len(t.columns) for t in d.tables],
  "page": "PAGE" in footer,
  "numpages": "NUMPAGES" in footer,
  "media": sorted(n for n in z.namelist() if n.startswith("word/media/")),
}))
)";
  QProcess python;
  // With -c, sys.argv[0] is "-c" itself, so target arrives as sys.argv[1].
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), target});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  const QJsonArray headings = result["headings"].toArray();
  ASSERT_FALSE(headings.isEmpty());
  // The first numbered heading: "1. " + the chapter.
  EXPECT_EQ(headings[0].toString(), kChapter);
  // The number is not part of the heading's text; it comes from the paragraph's numbering
  // properties, with "%1." as the pattern of the level.
  EXPECT_TRUE(result["numbered"].toArray()[0].toBool());
  EXPECT_TRUE(result["level1"].toBool());
  EXPECT_TRUE(result["texts"].toArray().contains(kText));
  bool special = false;
  // Compared with contains, because kSpecial puts a line break before this line.
  for (const auto& t : result["texts"].toArray()) special = special || t.toString().contains(kSpecialLine);
  EXPECT_TRUE(special) << QJsonDocument(result).toJson().toStdString();
  int three_columns = 0;
  for (const auto& t : result["tables"].toArray()) three_columns += t.toInt() == 3 ? 1 : 0;
  EXPECT_EQ(three_columns, 1);
  EXPECT_TRUE(result["page"].toBool());
  EXPECT_TRUE(result["numpages"].toBool());
  EXPECT_GE(result["media"].toArray().size(), 4) << QJsonDocument(result).toJson().toStdString();
  expect_no_working_folder();
}

// Cancelled while the queued pictures are rendered: nothing is left and the old PDF stays.
TEST_F(DocuRunRoad, CancelWhileRendering) {
  set_type(0);
  const QString target = dir.filePath(QStringLiteral("kept.pdf"));
  write_bytes(target, "old pdf");
  KestUtil::ProgressObserver::CancelState cancel;
  int selections = 0;
  // The first selection cancels the run, and the count must stay at 1: a selection made after the
  // cancel would raise it.
  auto connection = docu().select_workflow.connect([&](const QuorlitexCore::WorkflowSelection&) {
    ++selections;
    cancel.set_cancelled();
  });
  // Atomic, because the worker writes it while this thread polls it. result needs no such care, as
  // it is read only after join.
  std::atomic<bool> done{false};
  bool result = true;
  // create_documentation runs on a second thread while this one keeps handling events. Joining at
  // once would stop the event handling, and work the run hands to this thread would then wait
  // forever.
  std::thread worker([&] {
    result = docu().create_documentation(cancel, target);
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
  worker.join();
  // The slot refers to local variables, so it must be gone before the test returns.
  connection.disconnect();
  EXPECT_FALSE(result);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(read_bytes(target), QByteArray("old pdf"));
  expect_no_working_folder();
  EXPECT_EQ(docu().image_generator(), nullptr);
}

}  // namespace
}  // namespace quorlitex

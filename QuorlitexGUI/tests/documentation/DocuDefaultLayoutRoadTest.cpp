// The default documentation layout, untouched, as a new user creates it from the computed plate
// session: the session is loaded and computed through the compute frame, one path is tagged and
// commented, and the report is written through the dialog's "Create Documentation" button as an
// HTML folder, as a PDF by LuaLaTeX and as a Word document. The cases that check the text and
// what the pictures show, not how finely they are drawn, set the smallest image quality.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Results/PathComments.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexGUI/tests/documentation/DocuManagerReset.h"
#include "QuorlitexGUI/tests/documentation/ReportFiles.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
// Its own namespace: the unity build puts it beside other road tests with the same helpers.
namespace default_layout_road {

using testing::program_output;
using testing::read_bytes;
namespace {

const QString kPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");
// The same session with its parts initialised: its conductive elements hold their global surfaces.
const QString kPlateParts =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_parts.qxs3");
const QString kComment = QStringLiteral("Checked on the sample: gap measured 4.1 mm");

template <class T>
T* find_widget(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

class DocuDefaultLayoutRoad : public ShownController {
 protected:
  void SetUp() override {
    ShownController::SetUp();
    ASSERT_TRUE(app->do_reset_and_import(session_file()));
    ASSERT_NE(app->config_ui(), nullptr);
    ComputeFrame* frame = find_widget<ComputeFrame>(f().tabAnalysis);
    ASSERT_NE(frame, nullptr);
    frame->options_box()->clearance_box->setChecked(true);
    frame->options_box()->creepage_box->setChecked(true);
    frame->buttons_frame()->all_button->click();
    QApplication::processEvents();
    {
      QuorlitexCore::WritableSession session = app->session().write();
      QuorlitexCore::ComputationResults* results = QuorlitexCore::current_computation_results(*session);
      ASSERT_NE(results, nullptr);
      ASSERT_FALSE(results->paths.empty());
      // The first path: tagged as a violation and commented.
      QuorlitexCore::PathResult& path = results->paths.front();
      path.user_tag = QuorlitexCore::kTagViolation;
      session->m_session_view.set_selected_paths({&path});
      QuorlitexCore::add_comment_to_selected_paths(*session, app->session().get_options(), kComment.toStdWString());
    }
    QApplication::processEvents();
    DocumentationManager& m = docu();
    m.restore_default_layout();
    m.bind_layout_elements();
    m.refresh_chapters();
    m.form().toolCreate->setEnabled(true);
    m.open_document = [this](const QString& path) { opened << path; };
  }
  void TearDown() override {
    reset_documentation_manager(docu());
    ShownController::TearDown();
  }

  virtual QString session_file() const { return kPlate; }
  static DocumentationManager& docu() { return app->documentation_manager(); }
  static void set_type(int position) {
    for (const auto& chapter : docu().chapters())
      for (const auto& e : chapter->children())
        if (e->role() == DocuRole::DocumentType) static_cast<DocuRadio&>(*e).set_selected(position);
    docu().apply_document_setting(DocuRole::DocumentType, position);
  }
  // Pictures rendered at the layout's smallest image quality (still written at the document's
  // size): for the cases that check what the pictures show, not how finely.
  static void set_small_pictures() {
    ASSERT_NE(docu().image_quality(), nullptr);
    docu().image_quality()->set_selected(kSmallestQuality);
    ASSERT_EQ(docu().image_scale(), 0.25);
  }
  static constexpr int kSmallestQuality = 0;  // "25%: 320x180"
  // Creates the document and checks the pane's success line naming `target`.
  void create(const QString& success) {
    const PaneMark mark;
    docu().form().toolCreate->click();
    QTest::qWait(50);
    const QString written = mark.since();
    ASSERT_TRUE(written.contains(success)) << written.toStdString() << boxes.join('|').toStdString();
  }

  void create_html(QString& page, QList<QPair<QString, QImage>>& ray_traced);
  void expect_isolated_net_pictures_shown(const QString& page) const;

  QStringList opened;
  QTemporaryDir dir;
  QString html;
};

// Creates the HTML folder; the page and the ray-traced pictures it names (with an alpha
// channel, unlike the 3D view's).
void DocuDefaultLayoutRoad::create_html(QString& page, QList<QPair<QString, QImage>>& ray_traced) {
  set_type(1);
  html = dir.filePath(QStringLiteral("html"));
  QDir().mkpath(html);
  docu().directory_prompt = [this] { return std::optional<QString>(html); };
  ASSERT_NO_FATAL_FAILURE(create(QStringLiteral("Documentation successfully created at directory '") + html));
  EXPECT_EQ(opened, QStringList{QDir(html).filePath(QStringLiteral("index.html"))});
  page = QString::fromUtf8(read_bytes(html + QStringLiteral("/index.html")));
  QStringList pictures;
  const QRegularExpression img(QStringLiteral("<img [^>]*src=\"([^\"]+)\""));
  for (auto it = img.globalMatch(page); it.hasNext();) pictures << it.next().captured(1);
  ASSERT_FALSE(pictures.isEmpty());
  // Every picture the page names is there.
  for (const QString& p : pictures) {
    const QImage picture(html + QLatin1Char('/') + p);
    EXPECT_FALSE(picture.isNull()) << p.toStdString();
    if (p.startsWith(QLatin1String("images/")) && picture.hasAlphaChannel()) ray_traced << qMakePair(p, picture);
  }
}

// Each net's picture on its own (the first of its pair, the one in context follows) is framed
// on the net and shows it: not a plain background.
void DocuDefaultLayoutRoad::expect_isolated_net_pictures_shown(const QString& page) const {
  const QRegularExpression pair(QStringLiteral(
      "<img class=\"screenshot\" src=\"([^\"]+)\" alt=\"[^\"]*\"><img class=\"screenshot\" src=\"([^\"]+)\""));
  int isolated = 0;
  for (auto it = pair.globalMatch(page); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QImage alone(html + QLatin1Char('/') + m.captured(1));
    if (!alone.hasAlphaChannel() || !QImage(html + QLatin1Char('/') + m.captured(2)).hasAlphaChannel()) continue;
    ++isolated;
    const QRgb background = alone.pixel(0, 0);
    int shown = 0;
    for (int y = 0; y < alone.height(); y += 4)
      for (int x = 0; x < alone.width(); x += 4) shown += alone.pixel(x, y) != background ? 1 : 0;
    EXPECT_GT(shown, (alone.width() / 4) * (alone.height() / 4) / 100) << m.captured(1).toStdString();
  }
  EXPECT_GT(isolated, 0);
}

TEST_F(DocuDefaultLayoutRoad, HtmlFolder) {
  QString page;
  QList<QPair<QString, QImage>> ray_traced;
  ASSERT_NO_FATAL_FAILURE(create_html(page, ray_traced));
  for (const char* text : {"<h2>Creepage and Clearance Paths</h2>", "Abstract", "Box A to Box B",
                           "src=\"layout/indicator_major.png\"", "src=\"layout/tag_major.png\""})
    EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;
  EXPECT_TRUE(page.contains(kComment.toHtmlEscaped()));
  // The part list's pictures and the nets' pictures: ray-traced at the document's size.
  QStringList names;
  for (const auto& [name, picture] : ray_traced) {
    names << name;
    EXPECT_EQ(picture.size(), QSize(1280, 720)) << name.toStdString();
  }
  for (const char* part : {"images/part_0.png", "images/part_1.png", "images/part_2.png"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(part))) << names.join(',').toStdString();
  EXPECT_GT(names.size(), 3) << names.join(',').toStdString();
}

// Names and comments from the session are text, not mark-up: a net named with "<" and "&"
// and a comment holding mark-up leave the page whole, and the page shows them as they are.
TEST_F(DocuDefaultLayoutRoad, HtmlShowsNamesFromTheSessionAsText) {
  const QString net_name = QStringLiteral("Box <A> & \"1\"");
  // (A comment's text is HTML as the comment editor writes it, with "<" as an entity: this one,
  // stored directly, holds no "<"; typed comments follow below.)
  const QString comment = QStringLiteral("gap & \"x\" \u00E4 \u03A9 \u4E2D\u6587 % $ # _ { } ~ ^ \\");
  {
    QuorlitexCore::WritableSession session = app->session().write();
    auto& nets = session->current_domain().electric_nets().nets();
    ASSERT_FALSE(nets.empty());
    auto named = std::find_if(nets.begin(), nets.end(), [](const auto& n) { return n.name() == L"Box A"; });
    ASSERT_NE(named, nets.end());
    named->set_name(net_name.toStdWString());
    QuorlitexCore::add_comment_to_selected_paths(*session, app->session().get_options(), comment.toStdWString());
  }
  ASSERT_NO_FATAL_FAILURE(set_small_pictures());
  QString page;
  QList<QPair<QString, QImage>> ray_traced;
  ASSERT_NO_FATAL_FAILURE(create_html(page, ray_traced));
  EXPECT_TRUE(page.contains(QStringLiteral("Box &lt;A&gt; &amp; &quot;1&quot; to Box B")));
  EXPECT_FALSE(page.contains(QStringLiteral("<A>")));
  EXPECT_TRUE(page.contains(QStringLiteral("gap &amp; &quot;x&quot;")));
  QTextDocument shown;
  shown.setHtml(page);
  const QString text = shown.toPlainText();
  EXPECT_TRUE(text.contains(net_name + QStringLiteral(" to Box B"))) << text.toStdString();
  EXPECT_TRUE(text.contains(comment)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Abstract")));
}

// A comment typed with mark-up characters into the results tab's comment editor is stored as
// the editor's HTML, comes back whole from the saved and reopened session, and the report
// shows it as text.
TEST_F(DocuDefaultLayoutRoad, HtmlShowsATypedCommentAfterReopening) {
  const QString typed = QStringLiteral("a < b & c > d \"e\" <b>f</b>");
  PathCommentEditWidget* editor = nullptr;
  for (auto* e : services->main_window->findChildren<PathCommentEditWidget*>())
    if (!e->cancel_button()->isVisibleTo(e)) editor = e;  // the new comment's editor
  ASSERT_NE(editor, nullptr);
  for (int i = 0; i < f().tabWidget->count(); ++i)
    if (f().tabWidget->widget(i)->isAncestorOf(editor)) f().tabWidget->setCurrentIndex(i);
  QApplication::processEvents();
  QTest::keyClicks(editor->editor(), typed);
  ASSERT_TRUE(editor->save_button()->isEnabled());
  QTest::mouseClick(editor->save_button(), Qt::LeftButton);
  QApplication::processEvents();
  {
    QuorlitexCore::WritableSession session = app->session().write();
    const QuorlitexCore::ComputationResults* results = QuorlitexCore::current_computation_results(*session);
    ASSERT_NE(results, nullptr);
    ASSERT_FALSE(results->comments.empty());
    QTextDocument stored;
    stored.setHtml(QString::fromStdWString(results->comments.back().text));
    EXPECT_EQ(stored.toPlainText(), typed);
  }
  const QString saved = dir.filePath(QStringLiteral("commented.qxs3"));
  ASSERT_EQ(app->save_session_to(std::filesystem::path(saved.toStdString())), 0);
  ASSERT_TRUE(app->do_reset_and_import(saved));
  QApplication::processEvents();
  DocumentationManager& m = docu();
  m.restore_default_layout();
  m.bind_layout_elements();
  m.refresh_chapters();
  m.form().toolCreate->setEnabled(true);
  ASSERT_NO_FATAL_FAILURE(set_small_pictures());
  QString page;
  QList<QPair<QString, QImage>> ray_traced;
  ASSERT_NO_FATAL_FAILURE(create_html(page, ray_traced));
  EXPECT_TRUE(page.contains(typed.toHtmlEscaped())) << page.toStdString();
  QTextDocument shown;
  shown.setHtml(page);
  EXPECT_TRUE(shown.toPlainText().contains(typed)) << shown.toPlainText().toStdString();
}

// The nets' pictures in context highlight the net inside a red rim. The pictures in context
// pick the nets by their global surfaces, which the plain plate session does not hold (its
// parts are not initialised, its elements list faces only): the session with initialised parts.
class DocuDefaultLayoutRoadParts : public DocuDefaultLayoutRoad {
 protected:
  QString session_file() const override { return kPlateParts; }
};

TEST_F(DocuDefaultLayoutRoadParts, HtmlNetPicturesShowTheRedRim) {
  ASSERT_NO_FATAL_FAILURE(set_small_pictures());
  QString page;
  QList<QPair<QString, QImage>> ray_traced;
  ASSERT_NO_FATAL_FAILURE(create_html(page, ray_traced));
  int rimmed = 0;
  for (const auto& [name, picture] : ray_traced) {
    bool red = false;
    for (int y = 0; y < picture.height() && !red; ++y)
      for (int x = 0; x < picture.width() && !red; ++x) red = (picture.pixel(x, y) & 0xffffff) == 0xff0000;
    rimmed += red ? 1 : 0;
  }
  EXPECT_GT(rimmed, 0);
  expect_isolated_net_pictures_shown(page);
}

// The plain plate's nets hold faces of the combined mesh only: their pictures on their own
// show those faces.
TEST_F(DocuDefaultLayoutRoad, HtmlNetPicturesOnTheirOwnShowTheFaces) {
  ASSERT_NO_FATAL_FAILURE(set_small_pictures());
  QString page;
  QList<QPair<QString, QImage>> ray_traced;
  ASSERT_NO_FATAL_FAILURE(create_html(page, ray_traced));
  expect_isolated_net_pictures_shown(page);
}

TEST_F(DocuDefaultLayoutRoad, PdfByLuaLaTeX) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (find_tex_compiler(DocumentType::Pdf, {}).isEmpty() || pdftotext.isEmpty())
    GTEST_SKIP() << "TeX Live or poppler-utils missing (scripts/install-deps.sh installs them)";
  // A second comment on the tagged path: a line break first, characters outside Latin
  // Modern and every character LaTeX escapes.
  {
    QuorlitexCore::WritableSession session = app->session().write();
    QuorlitexCore::add_comment_to_selected_paths(
        *session, app->session().get_options(),
        L"\nm\u00E4rz \u00B5m \u03A9 \u2264 \u2265 \u4E2D\u6587 & % $ # _ { } ~ ^ \\");
  }
  ASSERT_NO_FATAL_FAILURE(set_small_pictures());
  set_type(0);
  const QString target = dir.filePath(QStringLiteral("report.pdf"));
  docu().save_prompt = [&](const QString&) { return std::optional<QString>(target); };
  const PaneMark mark;
  ASSERT_NO_FATAL_FAILURE(create(QStringLiteral("Documentation successfully created at '") + target));
  EXPECT_FALSE(mark.since().contains(QStringLiteral("TeX Live reported errors"))) << mark.since().toStdString();
  const QString text = program_output(pdftotext, {target, QStringLiteral("-")});
  for (const char* word : {"Abstract", "Box A", "Box B", "4.0", "m\u00E4rz", "\u00B5m", "\u03A9", "\u2264", "\u2265",
                           "\u4E2D\u6587", "& % $ # _ { } ~ ^ \\"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
  EXPECT_TRUE(program_output(QStringLiteral("pdfinfo"), {target}).contains(QStringLiteral("(A4)")));
  const QString info = program_output(QStringLiteral("pdfinfo"), {target});
  const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
  EXPECT_GE(pages.captured(1).toInt(), 3);
  // The overview and at least one picture per pair of boxes.
  const QString images = program_output(QStringLiteral("pdfimages"), {QStringLiteral("-list"), target});
  int count = 0;
  for (const QString& line : images.split(QLatin1Char('\n'))) {
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    if (fields.size() > 4 && fields[2] == QLatin1String("image") && fields[3].toInt() >= 320) ++count;
  }
  EXPECT_GE(count, 2) << images.toStdString();
}

TEST_F(DocuDefaultLayoutRoad, WordDocument) {
  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import docx")});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
    GTEST_SKIP() << "needs /usr/bin/python3 with python-docx (Debian package python3-docx)";
  ASSERT_NO_FATAL_FAILURE(set_small_pictures());
  set_type(2);
  // Shown as Word shows a new document: saved in the report folder and handed to the desktop.
  const QString report = QString::fromStdWString(app->options().getReportDirectory().value_or(std::wstring()));
  ASSERT_FALSE(report.isEmpty());
  const QString target = QDir(report).filePath(QStringLiteral("Document1.docx"));
  QFile::remove(target);
  ASSERT_NO_FATAL_FAILURE(create(QStringLiteral("Documentation successfully created after ")));
  EXPECT_EQ(opened, QStringList{target});
  const char* script = R"(
import docx, json, sys, zipfile
d = docx.Document(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])
headings = [p for p in d.paragraphs if p.style.name == "Heading 1"]
texts = [p.text for p in d.paragraphs]
for t in d.tables:
  for row in t.rows:
    for cell in row.cells:
      texts += [p.text for p in cell.paragraphs]
print(json.dumps({
  "headings": [p.text for p in headings],
  "numbered": [p._p.pPr is not None and p._p.pPr.numPr is not None for p in headings],
  "level1": "w:lvlText w:val=\"%1.\"" in z.read("word/numbering.xml").decode(),
  "texts": texts,
  "tables": [[[c.text for c in r.cells] for r in t.rows] for t in d.tables],
  "media": sorted(n for n in z.namelist() if n.startswith("word/media/")),
}))
)";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), target});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  const std::string dump = QJsonDocument(result).toJson().toStdString();
  const QJsonArray headings = result["headings"].toArray();
  const qsizetype assembly = headings.toVariantList().indexOf(QStringLiteral("Assembly"));
  ASSERT_GE(assembly, 0) << dump;
  EXPECT_TRUE(result["numbered"].toArray()[assembly].toBool());
  EXPECT_TRUE(result["level1"].toBool());
  // The paths tables of the pair (creepage, clearance): the two paths each, the comment beside
  // the commented one.
  int paths_tables = 0;
  bool commented = false;
  for (const auto& t : result["tables"].toArray()) {
    const QJsonArray rows = t.toArray();
    if (rows.isEmpty() || rows[0].toArray() != QJsonArray{"Path Distance", "Requirements", "Tag", "Comment"}) continue;
    ++paths_tables;
    QStringList ids;
    for (const auto& r : rows) {
      const QJsonArray cells = r.toArray();
      EXPECT_EQ(cells.size(), 4) << dump;
      if (QRegularExpression(QStringLiteral("^\\d+: ")).match(cells[0].toString()).hasMatch()) {
        ids << cells[0].toString();
        commented = commented || cells[3].toString().contains(kComment);
      }
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1: 4.000 mm"), QStringLiteral("2: 4.000 mm")})) << dump;
  }
  EXPECT_EQ(paths_tables, 2) << dump;
  EXPECT_TRUE(commented) << dump;
  EXPECT_FALSE(result["media"].toArray().isEmpty()) << dump;
  bool comment = false;
  for (const auto& t : result["texts"].toArray()) comment = comment || t.toString().contains(kComment);
  EXPECT_TRUE(comment) << dump;
}

}  // namespace
}  // namespace default_layout_road
}  // namespace quorlitex

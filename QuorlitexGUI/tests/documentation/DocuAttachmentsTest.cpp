// The image and attached-PDF elements: saving pictures and PDF copies for a report run, the
// page lists, the pages rendered by pdftoppm from a PDF that lualatex makes, and their editors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>
#include <QWidget>

#include <set>
#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageElement.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuPdfElement.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

// The comparison covers the whole message, so a recorded text with extra words around the wanted
// one does not count.
bool logged(const testing::ScopedRecordingLogger& log, const QString& text) {
  for (const std::wstring& t : log->texts())
    if (t == text.toStdWString()) return true;
  return false;
}

// The colour is opaque and the same everywhere, so after a lossless PNG round trip one pixel can
// be compared exactly.
QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(qRgba(200, 30, 40, 255));
  return image;
}

// WriteOnly truncates, so the file ends up with zero bytes whether or not it existed. The
// assertion leaves just this helper, and the calling test goes on after a failure.
void touch(const QString& file) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// A report folder with its "images" subfolder.
struct ReportFolder {
  ReportFolder() { QDir(dir.path()).mkpath(QStringLiteral("images")); }
  QString images() const { return dir.path() + QStringLiteral("/images"); }
  QTemporaryDir dir;
};

TEST(DocuImageSave, CustomImagesAreNumberedPerRun) {
  ReportFolder report;
  DocuImage image(nullptr, QStringLiteral("Logo"), DocuRole::None, 80);
  // The path is a label here, and the pixels come from the second argument. The 6 x 4 file checked
  // below is therefore written from memory.
  image.set_image(QStringLiteral("/somewhere/logo.png"), picture(6, 4));

  // The counter is shared by the whole process, so a save made earlier would otherwise shift the
  // number expected here. An empty target asks for a numbered name.
  reset_custom_image_counter();
  EXPECT_EQ(image.save_image({}, report.images()), QStringLiteral("images/customImage1.png"));
  const QImage written(report.images() + QStringLiteral("/customImage1.png"));
  EXPECT_EQ(written.size(), QSize(6, 4));
  EXPECT_EQ(written.pixel(0, 0), qRgba(200, 30, 40, 255));

  // A new run in a folder already holding 1 and 2 takes 3; the next one takes 4.
  touch(report.images() + QStringLiteral("/customImage2.png"));
  // Resetting alone would lead back to customImage1, which the first save has already written.
  // Names found on disk have to be passed over, or the earlier picture would be replaced.
  reset_custom_image_counter();
  EXPECT_EQ(image.save_image({}, report.images()), QStringLiteral("images/customImage3.png"));
  EXPECT_EQ(image.save_image({}, report.images()), QStringLiteral("images/customImage4.png"));
}

TEST(DocuImageSave, WhatIsWrittenAndWhatIsNot) {
  ReportFolder report;
  const QString existing = report.images() + QStringLiteral("/taken.png");
  // The zero-byte file acts as a marker: if save_image wrote to it, the size check at the end of
  // the test would fail.
  touch(existing);
  struct Case {
    const char* what;
    bool loaded;
    bool included;
    QString target;
    QString images;   // the images folder handed in
    QString result;   // "=target" for the target itself
    bool failure;     // counted as a failed write
  };
  const QString placeholder = QStringLiteral("layout/no_image_available.png");
  const QString missing_folder = report.dir.path() + QStringLiteral("/gone/images");
  // An empty result without a failure means there was nothing to write. A write that was tried and
  // failed returns the placeholder and is counted, so the report still has a picture to name.
  const Case cases[] = {
      {"never loaded", false, true, {}, report.images(), {}, false},
      {"left out", true, false, {}, report.images(), {}, false},
      {"target already there", true, true, existing, report.images(), {}, false},
      {"new target", true, true, report.images() + QStringLiteral("/logo.jpg"), report.images(), QStringLiteral("=target"), false},
      {"target without extension", true, true, report.images() + QStringLiteral("/plain"), report.images(), QStringLiteral("=target"), false},
      {"target folder missing", true, true, missing_folder + QStringLiteral("/logo.png"), report.images(), placeholder, true},
      {"images folder missing", true, true, {}, missing_folder, placeholder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocuImage image(nullptr, QString(), DocuRole::CompanyLogo, 30);
    if (c.loaded) image.set_image(QStringLiteral("logo.png"), picture(3, 3));
    image.set_included(c.included);
    // Failures add up across calls, so each case starts from zero and can expect exactly 0 or 1.
    reset_docu_write_failures();
    const QString result = image.save_image(c.target, c.images);
    const QString expected = c.result == QStringLiteral("=target") ? c.target : c.result;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(docu_write_failures(), c.failure ? 1 : 0);
    // Reading the file back also covers the target without an extension, because QImage can
    // recognise the format from the content.
    if (result == c.target && !c.target.isEmpty()) {
      EXPECT_FALSE(QImage(c.target).isNull());
    }
    // A path handed to a writer names a file that exists (or the placeholder of the layout).
    if (!result.isEmpty() && result != placeholder && result != c.target) {
      // Relative results count from the report folder, the parent of the images folder, so they
      // are joined to that path.
      EXPECT_TRUE(QFileInfo::exists(report.dir.path() + QLatin1Char('/') + result));
    }
  }
  // A failed save must not create the folder it was pointed at.
  EXPECT_FALSE(QFileInfo::exists(missing_folder));
  EXPECT_EQ(QFileInfo(existing).size(), 0);
}

// Returns the raw bytes of the layout. Both this stream and the one that reads them back are
// binary, so no byte is translated on the way.
std::string write_layout(const DocuChapterList& chapters) {
  std::ostringstream out(std::ios::binary);
  write_chapters(out, &chapters);
  return out.str();
}

// Builds an element's row (and so its editor) into a page of its own.
struct RowPage {
  // The layout takes the address of the page, so page has to stay declared before layout: members
  // are built in declaration order. The page owns the layout and deletes it.
  explicit RowPage(DocuAbstract& element) : layout(new QVBoxLayout(&page)) { build_row(element, layout); }
  // Without a name the first child of type T at any depth is returned, so that form suits editors
  // with a single such widget. The result is null when there is none.
  template <class T>
  T* find(const QString& name = {}) const {
    return page.findChild<T*>(name);
  }
  QWidget page;
  QVBoxLayout* layout;
};

TEST(DocuImageEditor, WidthAndUnitSurviveTheLayoutStreamAndShowClamped) {
  struct Case {
    DocuRole role;
    int width;
    int shown;
    int minimum;
    const char* unit;
  };
  // The lower bound depends on the role. A company logo stored as 5 shows as 10 because its box
  // starts at 10 mm, and a plain image stored as 140 shows as 100.
  const Case cases[] = {
      {DocuRole::CompanyLogo, 5, 10, 10, "mm"},
      {DocuRole::CompanyLogo, 45, 45, 10, "mm"},
      {DocuRole::AssemblyImage, 1, 1, 1, "%"},
      {DocuRole::None, 80, 80, 1, "%"},
      {DocuRole::None, 140, 100, 1, "%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    DocuChapterList chapters;
    chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("C")));
    // The chapter takes ownership, and the raw pointer stays usable as long as chapters lives.
    auto* image = static_cast<DocuImage*>(
        chapters[0]->append(std::make_unique<DocuImage>(nullptr, QStringLiteral("I"), c.role, c.width)));
    image->set_image(QStringLiteral("a.png"), picture(2, 2));
    std::istringstream in(write_layout(chapters), std::ios::binary);
    DocuChapterList back;
    ASSERT_TRUE(read_layout_file(in, back, nullptr));
    // The cast relies on the layout holding exactly what was written above: one chapter whose
    // first child is the image.
    auto& read = static_cast<DocuImage&>(*back[0]->children()[0]);
    EXPECT_EQ(read.role(), c.role);
    EXPECT_EQ(read.width(), c.width);

    RowPage row(read);
    auto* spin = row.find<QSpinBox>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), c.shown);
    EXPECT_EQ(spin->minimum(), c.minimum);
    EXPECT_EQ(spin->maximum(), 100);
    EXPECT_EQ(read.width(), c.width);  // shown clamped, kept as stored
    QStringList labels;
    for (QLabel* l : row.page.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromLatin1(c.unit))) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Width:")));
    // A spin box signals a change just when its value differs. One above the minimum differs from
    // the shown value in each case, for example 11 against 10 or 45, so the editor has to pass it
    // on.
    spin->setValue(c.minimum + 1);
    EXPECT_EQ(read.width(), c.minimum + 1);
  }
}

// Answers the next file dialog with `path` (cancels for an empty one).
void answer_file_dialog(const QString& path) {
  QTimer::singleShot(0, [path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    // QFileDialog makes accept protected, so it is called by name through the meta-object system.
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// Fixture for the editors' load buttons. Its settings live in an ini file inside the temporary
// folder, so the user's own settings stay untouched. The order of the members matters: settings
// needs the folder's path, and files needs both.
class DocuLoadTest : public ::testing::Test {
 protected:
  DocuLoadTest()
      : settings(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat),
        files(nullptr, settings, dir.path()) {}
  QString file(const QString& name, const QByteArray& content) const {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    // This has to be EXPECT, since the ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  testing::ScopedRecordingLogger log{{L"Quorlitex"}};
  QTemporaryDir dir;
  QSettings settings;
  FileDialog files;
};

TEST_F(DocuLoadTest, ImageLoadKeepsThePreviousPictureOnCancelAndOnUndecodableFiles) {
  const QString good = dir.path() + QStringLiteral("/good.png");
  // Width and height differ, so swapped dimensions would be noticed.
  ASSERT_TRUE(picture(5, 7).save(good));
  const QString bad = file(QStringLiteral("bad.png"), "not a picture");
  DocuImage image(&files, QString(), DocuRole::None, 80);
  RowPage row(image);
  auto* path = row.find<QLineEdit>(QStringLiteral("imagePath"));
  auto* load = row.find<QPushButton>();
  ASSERT_NE(path, nullptr);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->text(), QStringLiteral("Load Image"));
  // The field just displays the path; a new one comes in through the dialog.
  EXPECT_FALSE(path->isEnabled());

  answer_file_dialog(good);
  // The click returns after the dialog has closed, so the element and its field can be checked
  // straight away.
  load->click();
  EXPECT_EQ(image.path(), good);
  EXPECT_EQ(path->text(), good);
  EXPECT_EQ(image.image().size(), QSize(5, 7));
  EXPECT_EQ(image.image().format(), QImage::Format_ARGB32);

  struct Case {
    const char* what;
    QString answer;
    QString log;
  };
  // Both cases run after a successful load, so there is a picture that a wrong handling would
  // lose.
  const Case cases[] = {
      {"cancelled", QString(), QString()},
      {"undecodable", bad, QStringLiteral("Image '") + bad + QStringLiteral("' could not be loaded.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer_file_dialog(c.answer);
    load->click();
    EXPECT_EQ(image.path(), good);
    EXPECT_EQ(path->text(), good);
    EXPECT_EQ(image.image().size(), QSize(5, 7));
    // An empty text means that the log is not checked for this case.
    if (!c.log.isEmpty()) {
      EXPECT_TRUE(logged(log, c.log));
    }
  }
}

TEST_F(DocuLoadTest, PdfEditorLoadsTheWholeFileAndEditsThePageList) {
  // The length is given because the content has a zero byte in the middle, where a plain C string
  // would end. The 18 bytes are the 17 spelled out plus the literal's closing zero.
  const QString pdf_file = file(QStringLiteral("spec.pdf"), QByteArray("%PDF-1.4\n\0binary\xff", 18));
  DocuPDF pdf(&files, QString(), DocuRole::None);
  RowPage row(pdf);
  auto* path = row.find<QLineEdit>(QStringLiteral("pdfPath"));
  auto* pages = row.find<QLineEdit>(QStringLiteral("pdfPages"));
  auto* load = row.find<QPushButton>();
  ASSERT_TRUE(path && pages && load);
  EXPECT_EQ(load->text(), QStringLiteral("Load PDF"));
  EXPECT_FALSE(path->isEnabled());
  QStringList labels;
  // The enabled state is added to the text, so one lookup checks both the wording and that the
  // hint is greyed out.
  for (QLabel* l : row.page.findChildren<QLabel*>())
    if (!l->text().isEmpty()) labels << l->text() + (l->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
  EXPECT_TRUE(labels.contains(QStringLiteral("Pages:")));
  EXPECT_TRUE(labels.contains(QStringLiteral("Comma separated list, intervals with '-', keep empty for all parts (disabled)")));

  // Cancelling comes first, while the element is still empty, to show that no path or data is
  // stored.
  answer_file_dialog(QString());
  load->click();
  EXPECT_TRUE(pdf.path().isEmpty());
  EXPECT_TRUE(pdf.data().isEmpty());
  answer_file_dialog(pdf_file);
  load->click();
  EXPECT_EQ(pdf.path(), pdf_file);
  EXPECT_EQ(path->text(), pdf_file);
  EXPECT_EQ(pdf.data(), QByteArray("%PDF-1.4\n\0binary\xff", 18));
  // The folder of the chosen file is remembered, not the file itself.
  EXPECT_EQ(settings.value(QStringLiteral("LastPaths/Documentation")).toString(), dir.path());

  // The validator: numbers from 1, ranges with '-', commas between, nothing else.
  struct Case {
    const char* text;
    QValidator::State state;
  };
  // Intermediate text can still become valid by typing on, as "1," does with another number. The
  // editor is stricter than parse_pdf_pages, which accepts the blank in "2, 4-5".
  const Case cases[] = {
      {"1", QValidator::Acceptable},      {"2-5", QValidator::Acceptable},
      {"1,3-4,9", QValidator::Acceptable}, {"12-100", QValidator::Acceptable},
      {"1,", QValidator::Intermediate},   {"3-", QValidator::Intermediate},
      {"0", QValidator::Invalid},         {"1,,2", QValidator::Invalid},
      {"2, 4", QValidator::Invalid},      {"1-2-3", QValidator::Invalid},
      {"a", QValidator::Invalid},         {"05", QValidator::Invalid},
  };
  for (const Case& c : cases) {
    // validate takes both arguments by non-const reference, so it needs variables of its own.
    QString text = QString::fromLatin1(c.text);
    int pos = 0;
    EXPECT_EQ(pages->validator()->validate(text, pos), c.state) << c.text;
  }
  // The edit reaches the element at once, with no separate step to confirm it.
  pages->setText(QStringLiteral("2-3"));
  EXPECT_EQ(pdf.pages(), QStringLiteral("2-3"));
  EXPECT_EQ(pdf.latex_pages_option(), QStringLiteral("pages={2-3}"));
}

TEST(DocuPdfPages, PageListsAndLatexOption) {
  using Runs = std::vector<std::pair<int, int>>;
  struct Case {
    const char* pages;
    Runs runs;  // empty: the whole document
    const char* latex;
  };
  // A malformed piece is dropped alone: "1-2-3,4" keeps page 4. A reversed range voids the whole
  // list: "2,3-1" gives no runs, although 2 is valid. Numbers too big for int give none either.
  // The LaTeX option repeats the text as typed, but text with letters or braces becomes "-", since
  // a brace would end the option early.
  const Case cases[] = {
      {"", {}, "pages={-}"},
      {"2, 4-5", {{2, 2}, {4, 5}}, "pages={2, 4-5}"},
      {"3-1", {}, "pages={3-1}"},
      {"1,,2", {{1, 1}, {2, 2}}, "pages={1,,2}"},
      {"0", {}, "pages={0}"},
      {"2,3-1", {}, "pages={2,3-1}"},
      {"1-2-3,4", {{4, 4}}, "pages={1-2-3,4}"},
      {"7, 7", {{7, 7}, {7, 7}}, "pages={7, 7}"},
      {"99999999999", {}, "pages={99999999999}"},
      {"1-99999999999", {}, "pages={1-99999999999}"},
      {"abc", {}, "pages={-}"},
      {"1}]{x}\\input{/etc/passwd", {}, "pages={-}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    const PdfPageList list = parse_pdf_pages(QString::fromLatin1(c.pages));
    EXPECT_EQ(list.runs, c.runs);
    EXPECT_EQ(list.whole_document, c.runs.empty());
    DocuPDF pdf(nullptr);
    pdf.set_pages(QString::fromLatin1(c.pages));
    EXPECT_EQ(pdf.latex_pages_option(), QString::fromLatin1(c.latex));
  }
}

TEST(DocuPdfAttachment, CopiesGetFreeNamesAndFailedWritesAreCounted) {
  ReportFolder report;
  const QByteArray data("%PDF-1.4 attached");
  DocuPDF pdf(nullptr);
  pdf.set_pdf(QStringLiteral("/docs/My  Spec.final.pdf"), data);
  // The name is cut at the first dot, and the two blanks become one underscore, so "My
  // Spec.final.pdf" gives My_Spec. Later copies add _0, then _1, while the display name keeps the
  // original spelling.
  const char* expected[] = {"images/My_Spec.pdf", "images/My_Spec_0.pdf", "images/My_Spec_1.pdf"};
  for (const char* e : expected) {
    QString relative;
    QString name;
    ASSERT_TRUE(pdf.save_attachment(relative, name, report.images()));
    EXPECT_EQ(relative, QString::fromLatin1(e));
    EXPECT_EQ(name, QStringLiteral("My  Spec.final.pdf"));
    QFile copy(report.dir.path() + QLatin1Char('/') + relative);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), data);
  }

  struct Case {
    const char* what;
    bool loaded;
    bool included;
    QString images;
    bool failure;
  };
  const QString missing = report.dir.path() + QStringLiteral("/gone");
  // All three return false, but just the last one tried to write, so it alone counts as a failure.
  const Case cases[] = {
      {"nothing loaded", false, true, report.images(), false},
      {"left out", true, false, report.images(), false},
      {"images folder missing", true, true, missing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocuPDF other(nullptr);
    if (c.loaded) other.set_pdf(QStringLiteral("/docs/x.pdf"), data);
    other.set_included(c.included);
    reset_docu_write_failures();
    QString relative;
    QString name;
    EXPECT_FALSE(other.save_attachment(relative, name, c.images));
    EXPECT_TRUE(relative.isEmpty());
    EXPECT_EQ(docu_write_failures(), c.failure ? 1 : 0);
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// A PDF of twelve small pages, each showing its number, made once by lualatex.
class DocuPdfRender : public ::testing::Test {
 protected:
  // Runs once for the suite, and the tests share the result. Each early return leaves twelve
  // empty, which SetUp then turns into a skip or a failure.
  static void SetUpTestSuite() {
    const QString lualatex = QStandardPaths::findExecutable(QStringLiteral("lualatex"));
    if (lualatex.isEmpty() || pdftoppm_program().isEmpty()) return;
    work = new QTemporaryDir;
    QFile tex(work->path() + QStringLiteral("/twelve.tex"));
    if (!tex.open(QIODevice::WriteOnly)) return;
    // The offsets of -1in cancel TeX's built-in one-inch origin, which would put the number
    // outside a half-inch page. The empty page style removes the footer.
    QByteArray source =
        "\\documentclass{article}\n\\pagestyle{empty}\n"
        "\\paperwidth=0.5in \\paperheight=0.5in \\pagewidth=0.5in \\pageheight=0.5in\n"
        "\\hoffset=-1in \\voffset=-1in \\oddsidemargin=0pt \\topmargin=0pt \\headheight=0pt \\headsep=0pt\n"
        "\\textwidth=0.4in \\textheight=0.4in\n\\begin{document}\n";
    // The last \newpage adds no blank page, because LaTeX ignores it when nothing follows on the
    // page, so the count stays at twelve.
    for (int p = 1; p <= 12; ++p) source += QByteArray::number(p) + "\\newpage\n";
    source += "\\end{document}\n";
    tex.write(source);
    // Closing flushes the source to disk before another process reads it.
    tex.close();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LuaTeX writes its font caches below TEXMFVAR. Keeping them in the work folder avoids the
    // need for a writable home and removes them with the folder.
    env.insert(QStringLiteral("TEXMFVAR"), work->path() + QStringLiteral("/texmf-var"));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(work->path());
    // If TeX asks for input, it meets the end of the file instead of waiting until the timeout.
    run.setStandardInputFile(QProcess::nullDevice());
    run.start(lualatex, {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("-halt-on-error"),
                         QStringLiteral("twelve.tex")});
    // The limit is three minutes. The output is kept so that SetUp can show it next to its
    // failure.
    if (!run.waitForFinished(180000) || run.exitCode() != 0) {
      log_text = QString::fromUtf8(run.readAll());
      return;
    }
    QFile pdf(work->path() + QStringLiteral("/twelve.pdf"));
    if (pdf.open(QIODevice::ReadOnly)) twelve = pdf.readAll();
  }
  static void TearDownTestSuite() {
    delete work;
    work = nullptr;
  }
  void SetUp() override {
    // Missing tools skip the test. With both tools present, an empty document means the lualatex
    // run went wrong, and that is a failure.
    if (pdftoppm_program().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("lualatex")).isEmpty())
      GTEST_SKIP() << "needs lualatex (texlive-luatex) and pdftoppm (poppler-utils)";
    ASSERT_FALSE(twelve.isEmpty()) << log_text.toStdString();
  }

  // The page numbers of the listed pictures, read from their names.
  static std::vector<int> pages_of(const QStringList& pictures, const QString& prefix) {
    std::vector<int> pages;
    for (const QString& p : pictures) {
      EXPECT_TRUE(p.startsWith(QStringLiteral("/images/") + prefix + QLatin1Char('-'))) << p.toStdString();
      // The 9 is "/images/" with 8 characters plus the hyphen. With the 16-character prefix
      // pdf_Twelve_Pages, "/images/pdf_Twelve_Pages-02.png" is cut at 25 to "02.png", then to
      // "02", which reads as 2.
      pages.push_back(p.mid(9 + prefix.size()).chopped(4).toInt());
    }
    return pages;
  }

  static inline QTemporaryDir* work = nullptr;
  static inline QByteArray twelve;
  static inline QString log_text;
};

TEST_F(DocuPdfRender, PageListsRenderTheirPages) {
  std::vector<int> all;
  for (int p = 1; p <= 12; ++p) all.push_back(p);
  struct Case {
    const char* pages;
    std::vector<int> rendered;
  };
  // Pictures follow the order of the list, not of the document, so "5,1" gives page 5 first. A
  // list without usable runs renders all twelve pages.
  const Case cases[] = {
      {"2, 4-5", {2, 4, 5}},
      {"3-1", all},
      {"1,,2", {1, 2}},
      {"", all},
      {"5,1", {5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    ReportFolder report;
    DocuPDF pdf(nullptr);
    pdf.set_pdf(QStringLiteral("/docs/Twelve Pages.pdf"), twelve);
    pdf.set_pages(QString::fromLatin1(c.pages));
    QString relative;
    QString name;
    // Saving comes first because render_pages works on the copy in the images folder and takes its
    // bare file name, without "images/".
    ASSERT_TRUE(pdf.save_attachment(relative, name, report.images()));
    ASSERT_EQ(relative, QStringLiteral("images/Twelve_Pages.pdf"));
    QStringList pictures;
    ASSERT_TRUE(pdf.render_pages(QStringLiteral("Twelve_Pages.pdf"), pictures, report.images()));
    EXPECT_EQ(pages_of(pictures, QStringLiteral("pdf_Twelve_Pages")), c.rendered);
    // pdftoppm pads the page numbers of a twelve-page file to two digits.
    if (!pictures.isEmpty()) {
      EXPECT_TRUE(pictures.front().endsWith(QStringLiteral("-") +
                                            QString::number(c.rendered.front()).rightJustified(2, QLatin1Char('0')) +
                                            QStringLiteral(".png")));
      // The listed paths begin with a slash, so they are appended directly to the report folder.
      const QImage page(report.dir.path() + pictures.front());
      EXPECT_EQ(page.size(), QSize(300, 300));  // half an inch at 600 dpi
    }
  }
}

TEST_F(DocuPdfRender, SecondRenderingTakesANewPrefixAndFailuresAreReported) {
  ReportFolder report;
  DocuPDF pdf(nullptr);
  pdf.set_pdf(QStringLiteral("/docs/twelve.pdf"), twelve);
  pdf.set_pages(QStringLiteral("3"));
  QString relative;
  QString name;
  ASSERT_TRUE(pdf.save_attachment(relative, name, report.images()));
  QStringList first;
  QStringList second;
  ASSERT_TRUE(pdf.render_pages(QStringLiteral("twelve.pdf"), first, report.images()));
  ASSERT_TRUE(pdf.render_pages(QStringLiteral("twelve.pdf"), second, report.images()));
  // The first pictures are still in the folder, so the second run needs a different prefix to
  // leave them alone. The suffix starts at _1 here, unlike the _0 of the attachment copies.
  EXPECT_EQ(first, QStringList{QStringLiteral("/images/pdf_twelve-03.png")});
  EXPECT_EQ(second, QStringList{QStringLiteral("/images/pdf_twelve_1-03.png")});

  // Recording starts here, so the messages searched below come from the failing calls.
  testing::ScopedRecordingLogger log{{L"Quorlitex"}};
  // A file that is no PDF: pdftoppm ends with an error, which is reported.
  QFile junk(report.images() + QStringLiteral("/junk.pdf"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("this is not a PDF");
  junk.close();
  struct Case {
    const char* what;
    QString file;
    QString pages;
  };
  // The second name leads to a file that does exist, so it must be refused for its folder part.
  // Page 40 lies past the twelve pages.
  const Case cases[] = {
      {"copy missing", QStringLiteral("absent.pdf"), QString()},
      {"name outside the images folder", QStringLiteral("../images/twelve.pdf"), QString()},
      {"not a PDF", QStringLiteral("junk.pdf"), QString()},
      {"page beyond the end", QStringLiteral("twelve.pdf"), QStringLiteral("40")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pdf.set_pages(c.pages);
    QStringList pictures;
    EXPECT_FALSE(pdf.render_pages(c.file, pictures, report.images()));
    EXPECT_TRUE(pictures.isEmpty());
  }
  bool reported = false;
  // Just the beginning is compared, so the exit code and whatever follows it may vary.
  for (const std::wstring& t : log->texts()) reported = reported || t.find(L"pdftoppm failed with exit code") == 0;
  EXPECT_TRUE(reported);

  // Cancelled while it runs: no pictures.
  pdf.set_pages(QString());
  // The page list was cleared because the last case left it at 40, which would fail without any
  // cancelling. The callback asks to stop every time it is called.
  QStringList cancelled;
  EXPECT_FALSE(pdf.render_pages(QStringLiteral("twelve.pdf"), cancelled, report.images(), [] { return true; }));
  EXPECT_TRUE(cancelled.isEmpty());

  // Without pdftoppm nothing is started.
  const QByteArray path = qgetenv("PATH");
  // The report folder holds no programs, so the lookup through PATH finds nothing. PATH belongs to
  // the whole process and is put back right after the call.
  qputenv("PATH", report.dir.path().toUtf8());
  QStringList none;
  // An EXPECT goes on after a failure, so the line restoring PATH is still reached; an ASSERT
  // would leave the later tests without their tools.
  EXPECT_FALSE(pdf.render_pages(QStringLiteral("twelve.pdf"), none, report.images()));
  qputenv("PATH", path);
  EXPECT_TRUE(none.isEmpty());
}

}  // namespace
}  // namespace quorlitex

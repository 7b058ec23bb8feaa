// TeX Live runs: stand-in compilers show the program chosen by type, the two runs, the
// working folder and arguments, failures and cancellation; the real compilers typeset a small
// report that is also written as HTML.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <thread>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportFrames.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"
#include "QuorlitexGUI/tests/documentation/ReportFixtures.h"
#include "QuorlitexGUI/tests/documentation/ReportFiles.h"

namespace quorlitex {
namespace {

using testing::program_output;

// Gives a marker text for a file that cannot be opened; runs() relies on it to recognise a log
// that was never written.
QString read_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
  return QString::fromUtf8(file.readAll());
}

// A failed assertion leaves only this helper, so the calling test is marked as failed but goes on.
void write_text(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// A folder of stand-in compilers: each logs "name|working folder|arguments" to runs.log and
// then runs the given shell body.
class StandInTeX : public ::testing::Test {
 protected:
  // The TeX source can stay a single line because the scripts never read it; they only write
  // report.pdf or report.log beside it.
  StandInTeX() {
    QDir(work.path()).mkpath(QStringLiteral("temporary_1"));
    tex = work.path() + QStringLiteral("/temporary_1/report.tex");
    pdf = work.path() + QStringLiteral("/temporary_1/report.pdf");
    write_text(tex, "\\documentclass{article}\n");
  }
  // Writes an executable shell script under the compiler's name; a second call with the same name
  // replaces its body. The log line comes before the body, so a run is recorded even if the body
  // fails, hangs or is killed. The log path is absolute because the script is started in the TeX
  // folder.
  void compiler(const char* name, const QByteArray& body) {
    const QString path = bin.path() + QLatin1Char('/') + QString::fromLatin1(name);
    write_text(path, "#!/bin/sh\necho \"$(basename \"$0\")|$(pwd)|$*\" >> \"" + log().toUtf8() + "\"\n" + body + "\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString log() const { return bin.path() + QStringLiteral("/runs.log"); }
  QStringList runs() const {
    QStringList lines = read_text(log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // No log file means that no compiler was started, which is an empty list and not one line of
    // marker text.
    if (lines == QStringList{QStringLiteral("<missing>")}) lines.clear();
    return lines;
  }

  QTemporaryDir bin;
  QTemporaryDir work;
  QString tex;
  QString pdf;
};

TEST_F(StandInTeX, CompilerByTypeStartedTwiceInTheTexFolder) {
  compiler("lualatex", "echo pdf > report.pdf");
  compiler("pdflatex", "echo pdf > report.pdf");
  const QString folder = QFileInfo(tex).absolutePath();
  struct Case {
    DocumentType type;
    const char* program;
  };
  for (const Case c : {Case{DocumentType::Pdf, "lualatex"}, Case{DocumentType::PdfLarge, "pdflatex"}}) {
    // The log is appended to, so it is removed to count only the runs of this type.
    QFile::remove(log());
    DocuCancel cancel;
    EXPECT_EQ(find_tex_compiler(c.type, bin.path()), bin.path() + QLatin1Char('/') + QString::fromLatin1(c.program));
    ASSERT_TRUE(run_tex_live(cancel, tex, c.type, bin.path()));
    // The script is started in the folder of the TeX file and gets that file as a relative name,
    // with stops for input and shell commands switched off.
    const QString line = QString::fromLatin1(c.program) + QLatin1Char('|') + folder +
                         QStringLiteral("|-interaction=nonstopmode -no-shell-escape ./report.tex");
    EXPECT_EQ(runs(), (QStringList{line, line}));
    EXPECT_TRUE(QFileInfo::exists(pdf));
  }
}

// The exit code decides nothing: a PDF left behind by a compiler that reported errors stays,
// both runs are made and the errors are heard; a run without a PDF leaves none, a PDF from
// before never counts; a crashed compiler fails the step.
TEST_F(StandInTeX, ErrorsKeepThePdfLeftBehind) {
  // The log has an ordinary line before and a context line after the error, so only the middle
  // line may be picked up. Exit code 1 must not prevent the second run.
  compiler("lualatex", "echo pdf > report.pdf; printf 'x\\n! Undefined control sequence.\\nl.3 \\\\foo\\n' > report.log; exit 1");
  DocuCancel cancel;
  TexLiveErrors errors;
  EXPECT_TRUE(run_tex_live(cancel, tex, DocumentType::Pdf, bin.path(), &errors));
  EXPECT_EQ(runs().size(), 2);
  EXPECT_TRUE(QFileInfo::exists(pdf));
  EXPECT_TRUE(errors.reported);
  EXPECT_EQ(errors.first_lines, QStringList{QStringLiteral("! Undefined control sequence.")});

  compiler("pdflatex", "printf 'Output written\\n' > report.log; exit 0");
  // Puts an old PDF in place. The script succeeds without writing one, so the step returns true
  // and yet the old file must be gone.
  write_text(pdf, "stale");
  QFile::remove(log());
  EXPECT_TRUE(run_tex_live(cancel, tex, DocumentType::PdfLarge, bin.path(), &errors));
  EXPECT_EQ(runs().size(), 2);
  EXPECT_FALSE(QFileInfo::exists(pdf));
  // The same error object is passed again, so this also shows that the findings of the earlier
  // call are cleared.
  EXPECT_FALSE(errors.reported);
  EXPECT_TRUE(errors.first_lines.isEmpty());

  // The script writes a PDF and then kills its own shell, which counts as a crash and not as an
  // exit code. The step stops after that one run, and the PDF is removed.
  compiler("pdflatex", "echo pdf > report.pdf; kill -9 $$");
  QFile::remove(log());
  EXPECT_FALSE(run_tex_live(cancel, tex, DocumentType::PdfLarge, bin.path()));
  EXPECT_EQ(runs().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST(TexLog, ErrorLinesAreTheFirstLinesStartingWithAnExclamationMark) {
  // The limit of 2 drops the third error, the carriage return is stripped from the first, and the
  // indented mark does not count because it is not at the start of its line.
  EXPECT_EQ(tex_log_error_lines("a\n! One.\r\nl.2 x\n !not\n! Two.\n! Three.", 2),
            (QStringList{QStringLiteral("! One."), QStringLiteral("! Two.")}));
  EXPECT_TRUE(tex_log_error_lines("").isEmpty());
  EXPECT_EQ(tex_log_error_lines("! \xC3\xA4").front(), QStringLiteral("! \u00E4"));
}

// Only the configured folder and the search path are looked at, never the current folder.
TEST_F(StandInTeX, MissingCompiler) {
  compiler("pdflatex", "echo pdf > report.pdf");
  const QByteArray path = qgetenv("PATH");
  const QString current = QDir::currentPath();
  // The search path now names a folder without compilers, while the current folder does hold a
  // pdflatex, so finding one would mean that the current folder was searched.
  qputenv("PATH", QFile::encodeName(work.path()));
  QDir::setCurrent(bin.path());
  DocuCancel cancel;
  EXPECT_TRUE(find_tex_compiler(DocumentType::PdfLarge, QString()).isEmpty());
  EXPECT_FALSE(run_tex_live(cancel, tex, DocumentType::PdfLarge, QString()));
  // The configured folder has only pdflatex, so the type that needs lualatex fails.
  EXPECT_FALSE(run_tex_live(cancel, tex, DocumentType::Pdf, bin.path()));
  EXPECT_FALSE(tex_live_installed());
  EXPECT_TRUE(tex_live_installed(bin.path()));
  // Both settings belong to the whole process and must be restored for later tests; the checks
  // above are all EXPECT, so a failure does not skip this.
  QDir::setCurrent(current);
  qputenv("PATH", path);
  EXPECT_TRUE(runs().isEmpty());
}

TEST_F(StandInTeX, CancelBeforeAndDuringTheFirstRun) {
  // The 20 seconds are well above the 10 second bound below, so the test passes only if the
  // running compiler is stopped and not waited for.
  compiler("lualatex", "sleep 20; echo pdf > report.pdf");
  DocuCancel cancel;
  cancel.set_cancelled(true);
  EXPECT_FALSE(run_tex_live(cancel, tex, DocumentType::Pdf, bin.path()));
  EXPECT_TRUE(runs().isEmpty());

  cancel.set_cancelled(false);
  // Cancels from another thread because run_tex_live blocks this one; the 300 ms give the script
  // time to start and write its log line.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.set_cancelled(true);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_tex_live(cancel, tex, DocumentType::Pdf, bin.path()));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // One line shows that the first run had begun and that the second was never started.
  EXPECT_EQ(runs().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(pdf));
}

// A small report written as HTML and typeset by LuaLaTeX and by pdfLaTeX.
TEST(TexLiveReport, HtmlAndBothCompilers) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (find_tex_compiler(DocumentType::Pdf, {}).isEmpty() || find_tex_compiler(DocumentType::PdfLarge, {}).isEmpty() ||
      pdftotext.isEmpty())
    GTEST_SKIP() << "TeX Live or poppler-utils missing (scripts/install-deps.sh installs them)";
  testing::ReportHost host;
  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("Introduction")));
  DocuChapter& intro = *chapters.back();
  testing::add_text(intro, QStringLiteral("Ma\u00DF & <b>50%</b>"));
  DocuGroup* group = testing::add_group(intro, QStringLiteral("Pictures"));
  auto* image = testing::add<DocuImage>(*group, nullptr, QStringLiteral("Picture"), DocuRole::None, 50);
  image->set_image(QStringLiteral("red.png"), testing::red_picture(64, 32));
  testing::add_group(intro, QStringLiteral("file_name #1"));
  // Tables with a header row, fixed and stretched columns: longtabu with its repeated head.
  for (const int alignment : {0, -3}) {
    auto* table = testing::add<DocuTable>(intro, 2, QStringLiteral("Table"), DocuRole::None);
    for (const auto& texts : {std::pair{"Net", "Distance"}, std::pair{"GND", "4.000 mm"}}) {
      DocuTableRow row;
      row.push_back(std::make_unique<DocuTableString>(QString::fromLatin1(texts.first), QString(), false));
      row.push_back(std::make_unique<DocuTableString>(QString::fromLatin1(texts.second), QString(), false));
      table->add_row(std::move(row));
    }
    table->set_use_header(true);
    table->set_table_alignment(alignment);
  }
  DocuTableString title(QStringLiteral("Creepage and Clearance Analysis"), QStringLiteral("HeaderTitle"), false);
  DocuTableString company(QStringLiteral("ACME & Co"), QStringLiteral("HeaderCompany"), false);
  ReportFrame frame;
  frame.chapters = &chapters;
  frame.header_title = &title;
  frame.header_company = &company;
  frame.layout_folder = host.folder() + QStringLiteral("/layout");
  frame.images_folder = host.images_folder();

  DocuCancel cancel;
  // Starting the picture counter anew is what makes the name customImage1.png below predictable.
  reset_custom_image_counter();
  reset_chapter_label_counter();
  ASSERT_TRUE(write_html_index(frame, cancel, host.folder()));
  const QString page = read_text(host.folder() + QStringLiteral("/index.html"));
  EXPECT_TRUE(page.contains(QStringLiteral("<p>\n\tMa\u00DF & <b>50%</b>\n</p>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"images/customImage1.png\"")));
  EXPECT_TRUE(QFileInfo::exists(host.images_folder() + QStringLiteral("/customImage1.png")));

  for (const DocumentType type : {DocumentType::Pdf, DocumentType::PdfLarge}) {
    SCOPED_TRACE(tex_compiler_name(type).toStdString());
    frame.document_type = type;
    reset_custom_image_counter();
    reset_chapter_label_counter();
    // The source lies beside the images and layout folders, so relative picture paths resolve from
    // the compiler's working folder.
    const QString tex = host.folder() + QStringLiteral("/report.tex");
    ASSERT_TRUE(write_latex_document(frame, cancel, tex));
    ASSERT_TRUE(run_tex_live(cancel, tex, type, {}));
    const QString pdf = host.folder() + QStringLiteral("/report.pdf");
    ASSERT_TRUE(QFileInfo::exists(pdf));
    // The dash makes pdftotext print to standard output, where program_output picks the text up.
    const QString text = program_output(pdftotext, {pdf, QStringLiteral("-")});
    // The bold tags that the HTML page passes on as markup must appear in the PDF as plain
    // characters.
    EXPECT_TRUE(text.contains(QStringLiteral("Ma\u00DF & <b>50%</b>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Creepage and Clearance Analysis")));
    EXPECT_TRUE(text.contains(QStringLiteral("ACME & Co")));
    EXPECT_TRUE(text.contains(QStringLiteral("4.000 mm"))) << text.toStdString();
    // pdfLaTeX's default font encoding draws the underscore as a rule.
    EXPECT_TRUE(text.contains(QStringLiteral("file_name #1")) ||
                (type == DocumentType::PdfLarge && text.contains(QStringLiteral("file name #1"))));
    const QString images = program_output(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    int pictures = 0;
    for (const QString& line : images.split(QLatin1Char('\n'))) {
      const QStringList fields = line.simplified().split(QLatin1Char(' '));
      // The third column holds the kind of entry. Comparing it skips the heading lines and any
      // separate mask row for the picture's alpha channel, so the one picture counts once.
      if (fields.size() > 3 && fields[2] == QLatin1String("image")) ++pictures;
    }
    EXPECT_EQ(pictures, 1) << images.toStdString();
  }
}

}  // namespace
}  // namespace quorlitex

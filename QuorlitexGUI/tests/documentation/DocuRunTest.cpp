// A documentation run's files and job: the move and copy that place the finished output, the
// fixed files of the layout folder, the image generator of a run, and the job itself for each
// document type with stand-in TeX compilers, failures and cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/documentation/ReportFiles.h"

namespace quorlitex {
namespace {

using testing::read_bytes;
using testing::write_bytes;

namespace fs = std::filesystem;

// Goes through the UTF-8 bytes of the string, which a POSIX path takes over unchanged.
fs::path path_of(const QString& path) { return fs::path(path.toStdString()); }

// Compares whole texts over the entire log of the test, so a message from an earlier step in the
// same test counts too. Tests that care about the latest line also look at log->lines().back() or
// at the number of lines.
bool logged(const testing::ScopedRecordingLogger& log, const QString& text) {
  for (const std::wstring& t : log->texts())
    if (t == text.toStdWString()) return true;
  return false;
}

// ---- replace_file and copy_tree ----

TEST(DocuRunFiles, ReplaceFileMovesOntoTheTargetOrLeavesIt) {
  // The last two cases must fail without damage: a folder with content can't be replaced by a
  // file, and a missing source must not cost the user the old target.
  struct Case {
    const char* what;
    const char* existing;  // "file", "empty folder", "full folder" or nothing
    bool source_exists;
    bool ok;
  };
  const Case cases[] = {
      {"nothing there", nullptr, true, true},
      {"a file there is replaced", "file", true, true},
      {"an empty folder there is replaced", "empty folder", true, true},
      {"a folder with content stays", "full folder", true, false},
      {"no source leaves the target", "file", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so what one case leaves behind can't decide the next.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("temporary_1/report.pdf"));
    const QString target = dir.filePath(QStringLiteral("My Report.pdf"));
    // The source's folder is made even when the source is not, so the last case fails for the
    // missing file and not for a missing folder.
    QDir().mkpath(dir.filePath(QStringLiteral("temporary_1")));
    if (c.source_exists) write_bytes(source, "new");
    // Null becomes an empty string, so the comparisons below compare text and not pointers.
    const std::string existing = c.existing != nullptr ? c.existing : "";
    if (existing == "file") write_bytes(target, "old");
    if (existing == "empty folder") QDir().mkpath(target);
    if (existing == "full folder") {
      QDir().mkpath(target);
      write_bytes(target + QStringLiteral("/inside.txt"), "kept");
    }
    EXPECT_EQ(DocumentationManager::replace_file(path_of(source), target), c.ok);
    if (c.ok) {
      EXPECT_EQ(read_bytes(target), QByteArray("new"));
      // Success means a move, not a copy: the source is gone once the target has its bytes.
      EXPECT_FALSE(QFileInfo::exists(source));
    } else if (existing == "file") {
      EXPECT_EQ(read_bytes(target), QByteArray("old"));
    } else if (existing == "full folder") {
      EXPECT_EQ(read_bytes(target + QStringLiteral("/inside.txt")), QByteArray("kept"));
      // After a refused move the new document is still at its source, so neither side is lost.
      EXPECT_EQ(read_bytes(source), QByteArray("new"));
    }
  }
}

// /dev/shm is a file system of its own: the move becomes a copy into the target's folder and
// one rename.
TEST(DocuRunFiles, ReplaceFileAcrossFileSystems) {
  QTemporaryDir here;
  // The template names a folder directly under /dev/shm; where that place does not exist the
  // object is invalid and the test is skipped.
  QTemporaryDir there(QStringLiteral("/dev/shm/docu_run_XXXXXX"));
  if (!there.isValid()) GTEST_SKIP() << "no /dev/shm";
  std::error_code error;
  if (fs::status(path_of(here.path())).type() == fs::file_type::not_found ||
      fs::equivalent(path_of(here.path()), path_of(there.path()), error))
    GTEST_SKIP();
  const QString source = there.filePath(QStringLiteral("report.docx"));
  const QString target = here.filePath(QStringLiteral("report.docx"));
  write_bytes(source, QByteArray(200000, 'n'));
  write_bytes(target, "old");
  ASSERT_TRUE(DocumentationManager::replace_file(path_of(source), target));
  // All 200000 bytes are compared, so a copy that was cut short before the rename would show.
  EXPECT_EQ(read_bytes(target), QByteArray(200000, 'n'));
  EXPECT_FALSE(QFileInfo::exists(source));
  // Only the target is left in its folder (no temporary file).
  EXPECT_EQ(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.docx")});
}

// Three situations of a merge. images/a.png is newer in the target (one hour old against two) and
// stays. images/b.png is older there (three hours against just written) and is overwritten.
// index.html and images/deep/c.png are missing there and are copied, with the folder deep being
// made on the way.
TEST(DocuRunFiles, CopyTreeKeepsNewerFilesAndRecurses) {
  QTemporaryDir source, target;
  QDir().mkpath(source.filePath(QStringLiteral("images/deep")));
  write_bytes(source.filePath(QStringLiteral("index.html")), "page");
  write_bytes(source.filePath(QStringLiteral("images/a.png")), "source a");
  write_bytes(source.filePath(QStringLiteral("images/b.png")), "source b");
  write_bytes(source.filePath(QStringLiteral("images/deep/c.png")), "source c");
  QDir().mkpath(target.filePath(QStringLiteral("images")));
  write_bytes(target.filePath(QStringLiteral("images/a.png")), "newer a");
  write_bytes(target.filePath(QStringLiteral("images/b.png")), "older b");
  // The ages are set by hand, hours apart: files written one after the other would have nearly the
  // same time, and the comparison of times would depend on the clock's resolution.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(path_of(source.filePath(QStringLiteral("images/a.png"))), now - std::chrono::hours(2));
  fs::last_write_time(path_of(target.filePath(QStringLiteral("images/a.png"))), now - std::chrono::hours(1));
  fs::last_write_time(path_of(target.filePath(QStringLiteral("images/b.png"))), now - std::chrono::hours(3));
  // The content of the source folder goes straight into the target; the source folder's own name
  // does not become a level in it.
  ASSERT_TRUE(DocumentationManager::copy_tree(path_of(source.path()), target.path()));
  EXPECT_EQ(read_bytes(target.filePath(QStringLiteral("index.html"))), QByteArray("page"));
  EXPECT_EQ(read_bytes(target.filePath(QStringLiteral("images/a.png"))), QByteArray("newer a"));
  EXPECT_EQ(read_bytes(target.filePath(QStringLiteral("images/b.png"))), QByteArray("source b"));
  EXPECT_EQ(read_bytes(target.filePath(QStringLiteral("images/deep/c.png"))), QByteArray("source c"));
  // A single file, and a source that is not there.
  const QString single = target.filePath(QStringLiteral("single.html"));
  EXPECT_TRUE(DocumentationManager::copy_tree(path_of(source.filePath(QStringLiteral("index.html"))), single));
  EXPECT_EQ(read_bytes(single), QByteArray("page"));
  // A missing source has to be reported as false, not passed over as an empty tree.
  EXPECT_FALSE(DocumentationManager::copy_tree(path_of(source.filePath(QStringLiteral("none"))), single + "x"));
}

// ---- the fixed files ----

TEST(DocuRunFiles, FixedFilesComeFromTheResources) {
  // Each entry pairs the name a file gets in the layout folder with the resource it comes from.
  // HTML has the 39 entries' count of the other two types plus a script and a style sheet, 41 in
  // all, with those two at the end.
  const auto html = DocumentationManager::fixed_files(DocumentType::Html);
  const auto pdf = DocumentationManager::fixed_files(DocumentType::Pdf);
  // The sizes are asserted, not just expected, because html[39] and html[40] below would read past
  // the end of a shorter list.
  ASSERT_EQ(pdf.size(), 39u);
  ASSERT_EQ(html.size(), 41u);
  EXPECT_EQ(html[39].first, QStringLiteral("script.js"));
  EXPECT_EQ(html[40].first, QStringLiteral("stylesheet.css"));
  EXPECT_EQ(DocumentationManager::fixed_files(DocumentType::Word).size(), 39u);
  EXPECT_EQ(pdf.front(), std::make_pair(QStringLiteral("icon.ico"), QStringLiteral(":/Images/icon.ico")));
  struct Named {
    const char* target;
    const char* resource;
  };
  // These files have another name in the layout folder than in the resources, so a pair swapped by
  // mistake would still give a file that exists but shows the wrong picture.
  for (const Named n : {Named{"part_screw.png", ":/Images/voltage_potentialfree.png"},
                        Named{"tag_none.png", ":/Images/empty.png"},
                        Named{"tag_clarification.png", ":/Images/hint_set_tagunknown.png"},
                        Named{"indicator_major_changed_uncomputed.png", ":/Images/violation_tagmajor_uncomputed.png"},
                        Named{"indicator_not_required.png", ":/Images/violation_no_requirements.png"}}) {
    const auto it = std::find_if(pdf.begin(), pdf.end(), [&](const auto& f) { return f.first == n.target; });
    // Stops the test before it->second would read the end iterator.
    ASSERT_NE(it, pdf.end()) << n.target;
    EXPECT_EQ(it->second, QString::fromLatin1(n.resource));
  }
  // Uses the HTML list because it is the longest. That a resource exists does not prove that it
  // decodes, so each PNG is loaded too: QImage is null when reading fails.
  for (const auto& [name, resource] : html) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(QFileInfo::exists(resource)) << resource.toStdString();
    if (name.endsWith(QLatin1String(".png"))) {
      const QImage picture(resource);
      EXPECT_FALSE(picture.isNull());
    }
  }
  // The page icon reads as an icon of the program's picture.
  QImageReader icon(QStringLiteral(":/Images/icon.ico"));
  // The reader has to recognise the ico format itself. Such a file can hold several pictures;
  // read() gives the first one, which must be 24 by 24.
  EXPECT_EQ(icon.format(), QByteArray("ico"));
  const QImage first = icon.read();
  EXPECT_EQ(first.size(), QSize(24, 24)) << icon.errorString().toStdString();
  // The placeholders are pictures of their own, not the empty icon.
  EXPECT_EQ(QImage(QStringLiteral(":/Images/no_image_available.png")).size(), QSize(320, 180));
  EXPECT_EQ(QImage(QStringLiteral(":/Images/no_pdf_available.png")).size(), QSize(180, 254));
  // The script and the style sheet are compared by fragments, so the rest of them can change
  // freely. The fragments themselves are exact: the first style rule includes its line break and
  // tab.
  const QByteArray script = read_bytes(QStringLiteral(":/Resources/script.js"));
  EXPECT_TRUE(script.contains("function show(name)"));
  EXPECT_TRUE(script.contains("function hide(name)"));
  EXPECT_TRUE(script.contains("name + '_show'"));
  EXPECT_TRUE(script.contains("'table-row'"));
  const QByteArray style = read_bytes(QStringLiteral(":/Resources/stylesheet.css"));
  for (const char* rule : {".hide {\n\tdisplay: none;", "color: #0074D7;", "max-width: 50%;", "padding: 2px 4px;"})
    EXPECT_TRUE(style.contains(rule)) << rule;
}

// ---- the manager's side of a run ----

class DocuRun : public ::testing::Test {
 protected:
  // Sets up a manager ready to run: the session is given before initialize(), and the report
  // folder is made inside the temporary work folder. Tests then choose a type with set_type() and
  // call create_documentation() or click the button.
  DocuRun()
      : settings(QStringLiteral("QuorlitexTest"), QStringLiteral("DocuRunTest")),
        files(nullptr, settings, QCoreApplication::applicationDirPath()),
        active(QuorlitexCore::create_session(), std::make_unique<QuorlitexCore::OptionsAccess>()),
        manager(nullptr, nullptr, files) {
    manager.set_session(&active);
    manager.initialize();
    report = work.filePath(QStringLiteral("Report"));
    QDir().mkpath(report);
    DocumentationManager::RunServices services;
    // Reads the member each time it is called instead of keeping a copy, so a test can change or
    // clear report after the set-up and the next job sees it.
    services.report_directory = [this]() -> std::optional<QString> { return report; };
    manager.set_run_services(std::move(services));
    set_open_when_finished(false);
  }

  // Radio position: 0 PDF, 1 HTML, 2 Word, 3 PDF by pdfLaTeX.
  void set_type(int position) { manager.apply_document_setting(DocuRole::DocumentType, position); }
  // Looks only at the direct children of each chapter. The cast is unchecked and relies on
  // elements with this role being DocuCheck objects; giving the role to another type would break
  // it.
  void set_open_when_finished(bool open) {
    for (const auto& chapter : manager.chapters())
      for (const auto& e : chapter->children())
        if (e->role() == DocuRole::OpenDocument) static_cast<DocuCheck&>(*e).set_checked(open);
  }
  // Hidden entries are included so that a leftover file starting with a dot is noticed. Without
  // NoDotAndDotDot the list would never be empty.
  QStringList report_entries() const {
    return QDir(report).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  // Stand-in TeX compilers on the search path: each runs the given shell body in the .tex
  // file's folder ($3 is "./name.tex").
  void stand_in_compilers(const QByteArray& body) {
    // Both names get the same body; a script that has to tell them apart can look at $0.
    for (const char* name : {"lualatex", "pdflatex"}) {
      const QString path = bin.filePath(QString::fromLatin1(name));
      write_bytes(path, "#!/bin/sh\n" + body + "\n");
      // Without the owner's execute right the search through PATH would pass over the script.
      QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    old_path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + old_path);
  }
  ~DocuRun() override {
    if (!old_path.isNull()) qputenv("PATH", old_path);
  }

  // Declared first, so it is already recording while the manager is built and is destroyed after
  // it.
  testing::ScopedRecordingLogger log{{L"Quorlitex"}};
  QTemporaryDir work;
  QTemporaryDir bin;
  QByteArray old_path;
  QString report;
  // The order of these members matters: files is built from settings and manager from files, and
  // members are constructed in the order of their declaration. The manager also comes after
  // active, so it is destroyed before the session it points to.
  QSettings settings;
  FileDialog files;
  QuorlitexCore::ActiveSession active;
  DocumentationManager manager;
  // Stays uncancelled in these tests; a test that cancels a job makes a state of its own.
  KestUtil::ProgressObserver::CancelState cancel;
};

TEST_F(DocuRun, ImageScaleFollowsTheQualityItem) {
  // The position in the list is the index of the scale: 3 is the plain size 1.0 and 4 gives 1.5.
  const double scales[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
  for (int i = 0; i < 6; ++i) {
    manager.image_quality()->set_selected(i);
    EXPECT_DOUBLE_EQ(manager.image_scale(), scales[i]) << i;
  }
  // Position 7 lies beyond the six scales above, and the scale falls back to 1.0.
  manager.image_quality()->set_selected(7);
  EXPECT_DOUBLE_EQ(manager.image_scale(), 1.0);
}

// "150%: 1920x1080" renders at 1.5; Word renders each picture when asked, the other types
// queue them. The chains reach the manager's signals and are gone after the release.
TEST_F(DocuRun, GeneratorOfARunIsChainedIntoTheManager) {
  manager.image_quality()->set_selected(4);
  struct Case {
    int position;
    bool deferred;
  };
  for (const Case c : {Case{1, true}, Case{0, true}, Case{3, true}, Case{2, false}}) {
    SCOPED_TRACE(c.position);
    set_type(c.position);
    // The type is chosen before the generator is made, since the generator's mode has to match the
    // type of this run.
    manager.setup_image_generator(cancel);
    ASSERT_NE(manager.image_generator(), nullptr);
    EXPECT_DOUBLE_EQ(manager.image_generator()->scale(), 1.5);
    EXPECT_EQ(manager.image_generator()->deferred(), c.deferred);
    manager.release_image_generator();
    EXPECT_EQ(manager.image_generator(), nullptr);
  }

  std::vector<QuorlitexCore::WorkflowSelection> selections;
  std::vector<std::pair<QuorlitexCore::View3D::PathViewType, std::optional<int>>> views;
  std::vector<std::tuple<QString, bool, std::pair<int, int>, double>> shots;
  // The listeners sit on the manager's signals while the calls below are made on the generator's,
  // so an entry in these lists proves that the generator's signal was passed on.
  manager.select_workflow.connect([&](const QuorlitexCore::WorkflowSelection& s) { selections.push_back(s); });
  manager.show_path_view.connect(
      [&](QuorlitexCore::View3D::PathViewType t, std::optional<int> i) { views.emplace_back(t, i); });
  // The returned true has to travel back through the chain as well: the generator learns from it
  // whether the picture was written.
  manager.take_screenshot.connect([&](const QString& path, bool crop, std::pair<int, int> size, double scale) {
    shots.emplace_back(path, crop, size, scale);
    return true;
  });
  manager.setup_image_generator(cancel);
  // This reference is good only until release_image_generator(); after that the test talks to the
  // manager alone.
  DocumentationImageGenerator& generator = *manager.image_generator();
  const QuorlitexCore::SessionView& view = active.read().m_session_view;
  generator.select_view.emit(view);
  generator.show_path_view.emit(QuorlitexCore::View3D::PathViewType::Global, 2);
  EXPECT_TRUE(generator.take_screenshot.emit(QStringLiteral("a.png"), true, {1280, 720}, 1.5));
  ASSERT_EQ(selections.size(), 1u);
  // The two signals differ in type: the generator sends a whole SessionView, and the manager
  // passes on the selection stored in it.
  EXPECT_EQ(selections[0], view.stored_selection());
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].second, std::optional<int>(2));
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(std::get<0>(shots[0]), QStringLiteral("a.png"));
  EXPECT_EQ(std::get<2>(shots[0]), std::make_pair(1280, 720));
  EXPECT_DOUBLE_EQ(std::get<3>(shots[0]), 1.5);
  manager.release_image_generator();
  // The manager's signals keep their own connections only.
  EXPECT_TRUE(manager.take_screenshot.emit(QStringLiteral("b.png"), false, {1, 1}, 1.0));
  // One entry came through the generator and one from the manager directly. The test's own
  // listener has therefore outlived the release and still fires once per call.
  EXPECT_EQ(shots.size(), 2u);
}

TEST_F(DocuRun, ReleaseLogsFailedScreenshotsOnce) {
  set_type(1);
  // No failure must give no line at all, and three failures one line with their number, not three
  // lines.
  for (const int failures : {0, 3}) {
    SCOPED_TRACE(failures);
    QTemporaryDir folder;
    // Without the application no view picture can be made: each one fails.
    manager.setup_image_generator(cancel);
    DocumentationImageGenerator& generator = *manager.image_generator();
    const QuorlitexCore::SessionView& view = active.read().m_session_view;
    for (int i = 0; i < failures; ++i)
      generator.request_view_image(view, QuorlitexCore::View3D::PathViewType::Global, std::nullopt);
    // HTML queues its pictures, so the requests are carried out, and fail, here. The three
    // requests are identical and still count as three failures.
    generator.render_pending();
    EXPECT_EQ(generator.failure_count(), static_cast<std::uint64_t>(failures));
    // Counted after the rendering, so only what the release itself logs makes a difference.
    const std::size_t before = log->lines().size();
    manager.release_image_generator();
    const auto lines = log->lines();
    if (failures == 0) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back().text, L"Failed to write 3 screenshots!");
      EXPECT_EQ(lines.back().severity, KestUtil::Logger::Severity::Warning);
    }
  }
}

// ---- the job ----

TEST_F(DocuRun, HtmlJobFillsTheTargetAndRemovesTheWorkingFolder) {
  // The job gets an existing empty folder as its target, builds the report in a working folder
  // under report and then fills the target from there.
  set_type(1);
  const QString target = work.filePath(QStringLiteral("html"));
  QDir().mkpath(target);
  ASSERT_TRUE(manager.create_documentation(cancel, target));
  EXPECT_TRUE(read_bytes(target + QStringLiteral("/index.html")).startsWith("<!DOCTYPE html>"));
  for (const auto& [name, resource] : DocumentationManager::fixed_files(DocumentType::Html)) {
    const QString copy = target + QStringLiteral("/layout/") + name;
    EXPECT_EQ(read_bytes(copy), read_bytes(resource)) << name.toStdString();
    // Files in Qt resources are read-only, and a plain QFile::copy hands that on to the copy. The
    // layout files must be writable so that a user can change or overwrite them.
    EXPECT_TRUE(QFileInfo(copy).permissions() & QFileDevice::WriteOwner) << name.toStdString();
  }
  EXPECT_TRUE(QFileInfo(target + QStringLiteral("/images")).isDir());
  // A successful job cleans up after itself: nothing left in the report folder, no working folder
  // remembered and no generator kept.
  EXPECT_TRUE(report_entries().isEmpty()) << report_entries().join(',').toStdString();
  EXPECT_TRUE(manager.working_folder().isEmpty());
  EXPECT_EQ(manager.image_generator(), nullptr);
}

TEST_F(DocuRun, JobStopsWithItsMessage) {
  struct Case {
    const char* what;
    int position;
    const char* compiler;  // stand-in body, or null for none
    bool no_report_directory;
    bool cancelled;
    const char* message;  // logged warning, or null
  };
  // In the shell, ${3%.tex} cuts the suffix off, so "./name.tex" leads to "./name.log". The third
  // case thus leaves a log but no PDF and the fourth leaves neither. Both end in the same message
  // although the last compiler reports success with exit code 0: what counts is whether a PDF is
  // there.
  const Case cases[] = {
      {"no report directory", 1, nullptr, true, false, "Report working directory not set!"},
      {"cancelled before it starts", 1, nullptr, false, true, nullptr},
      {"compiler fails without a PDF", 0, "echo '! Emergency stop.' > \"${3%.tex}.log\"; exit 1", false, false,
       "Failed to generate the pdf using TeX Live!"},
      {"compiler writes nothing", 3, "exit 0", false, false, "Failed to generate the pdf using TeX Live!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.compiler != nullptr) stand_in_compilers(c.compiler);
    set_type(c.position);
    const QString target = work.filePath(c.position == 1 ? QStringLiteral("html_target") : QStringLiteral("old.pdf"));
    if (c.position == 1) {
      QDir().mkpath(target);
    } else {
      write_bytes(target, "old pdf");
    }
    // The service then returns an empty path, which the job treats as no directory being set.
    if (c.no_report_directory) report.clear();
    KestUtil::ProgressObserver::CancelState state;
    state.set_cancelled(c.cancelled);
    const std::size_t before = log->lines().size();
    EXPECT_FALSE(manager.create_documentation(state, target));
    if (c.message != nullptr) {
      EXPECT_TRUE(logged(log, QString::fromLatin1(c.message)));
      EXPECT_EQ(log->lines().back().severity, KestUtil::Logger::Severity::Warning);
    } else {
      // A cancelled job ends quietly: the user asked for it, so no warning is due.
      EXPECT_EQ(log->lines().size(), before);
    }
    if (c.position != 1) {
      // Whatever stopped the job, the target is as it was before: the old PDF unchanged or the
      // HTML folder still empty.
      EXPECT_EQ(read_bytes(target), QByteArray("old pdf"));
    } else {
      EXPECT_TRUE(QDir(target).isEmpty());
    }
    // Put back before the check, because an empty path would make QDir list the current directory;
    // the next case needs the folder as well.
    report = work.filePath(QStringLiteral("Report"));
    EXPECT_TRUE(report_entries().isEmpty()) << report_entries().join(',').toStdString();
    // Restored after each case with a compiler, so that the next call of stand_in_compilers()
    // saves the real PATH again.
    if (c.compiler != nullptr) qputenv("PATH", old_path);
  }
}

// A compiler that reports errors but leaves a PDF behind has made the document: it is kept,
// and the log says it may be incomplete and gives the first error lines. Nothing else stays.
TEST_F(DocuRun, PdfJobKeepsThePdfOfACompilerThatReportedErrors) {
  struct Case {
    const char* what;
    const char* exit;
    const char* log;  // the .log the compiler writes
    // The lines the job should quote. Only those starting with "!" count, so "l.12" in the first
    // case is not expected, and at most five are given: of six in the last case, "! 6" is dropped.
    std::vector<const char*> error_lines;
  };
  // The log texts pass through C++, the shell and printf. "\\n" in the source reaches printf as \n
  // and becomes a line break there. The apostrophe is written as octal 047 because a real one
  // would end the single-quoted shell string. A percent sign would be read by printf as a format.
  const Case cases[] = {
      {"exit code 1 with error lines", "exit 1",
       "This is LuaHBTeX\\n! LaTeX Error: There\\047s no line here to end.\\nl.12 \\\\newline\\n"
       "! Undefined control sequence.\\n",
       {"! LaTeX Error: There's no line here to end.", "! Undefined control sequence."}},
      {"error lines, exit code 0", "exit 0", "! Missing $ inserted.\\n", {"! Missing $ inserted."}},
      {"exit code 1 without error lines", "exit 1", "Output written\\n", {}},
      {"more error lines than are given", "exit 1", "! 1\\n! 2\\n! 3\\n! 4\\n! 5\\n! 6\\n", {"! 1", "! 2", "! 3", "! 4", "! 5"}},
  };
  // A folder of its own, so that the listing at the end shows the document and any file left
  // beside it, and not the report folder too.
  const QString target = work.filePath(QStringLiteral("out/errors.pdf"));
  QDir().mkpath(QFileInfo(target).absolutePath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script writes the PDF, then the log, and only then ends with the exit code of the case.
    // PDF and log are therefore complete even when it reports failure.
    stand_in_compilers(QByteArray("echo '%PDF partial' > \"${3%.tex}.pdf\"; printf '") + c.log +
                       "' > \"${3%.tex}.log\"; " + c.exit);
    set_type(0);
    const std::size_t before = log->lines().size();
    ASSERT_TRUE(manager.create_documentation(cancel, target));
    // The line break at the end comes from echo.
    EXPECT_EQ(read_bytes(target), QByteArray("%PDF partial\n"));
    std::vector<std::wstring> added;
    for (std::size_t i = before; i < log->lines().size(); ++i) {
      // The job may log other lines as well; only those about TeX Live are compared, in their
      // order.
      if (!log->lines()[i].text.starts_with(L"TeX Live")) continue;
      EXPECT_EQ(log->lines()[i].severity, KestUtil::Logger::Severity::Warning);
      added.push_back(log->lines()[i].text);
    }
    // The general warning comes first, then the quoted lines. Either sign is enough for it: the
    // second case has an error line with exit code 0, the third exit code 1 without an error line.
    std::vector<std::wstring> expected{L"TeX Live reported errors: the PDF may be incomplete."};
    for (const char* line : c.error_lines) expected.push_back(L"TeX Live: " + QString::fromLatin1(line).toStdWString());
    EXPECT_EQ(added, expected);
    // The target of the case before was replaced, so there is still exactly one file, with no log
    // or temporary file beside it.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("errors.pdf")});
    EXPECT_TRUE(report_entries().isEmpty()) << report_entries().join(',').toStdString();
    qputenv("PATH", old_path);
  }
}

// The old PDF stays until the new one is complete, then takes its place by one rename.
TEST_F(DocuRun, PdfJobReplacesTheOldFileWhenTheNewOneIsComplete) {
  // The script writes its own name into the PDF, so the content shows which compiler the job
  // called: lualatex for position 0 and pdflatex for position 3.
  stand_in_compilers("echo \"%PDF made by $(basename \"$0\")\" > \"${3%.tex}.pdf\"");
  const QString target = work.filePath(QStringLiteral("Report 1.pdf"));
  for (const auto& [position, compiler] : {std::pair{0, "lualatex"}, std::pair{3, "pdflatex"}}) {
    SCOPED_TRACE(compiler);
    set_type(position);
    // Written anew in each round, so both types have an old file to replace.
    write_bytes(target, "old pdf");
    ASSERT_TRUE(manager.create_documentation(cancel, target));
    EXPECT_EQ(read_bytes(target), QByteArray("%PDF made by ") + compiler + "\n");
    EXPECT_TRUE(report_entries().isEmpty()) << report_entries().join(',').toStdString();
  }
}

TEST_F(DocuRun, WordJobSavesThenReplacesTheTarget) {
  set_type(2);
  const QString target = work.filePath(QStringLiteral("report.docx"));
  write_bytes(target, "old docx");
  ASSERT_TRUE(manager.create_documentation(cancel, target));
  // A .docx file is a ZIP archive, and those begin with the letters PK.
  EXPECT_TRUE(read_bytes(target).startsWith("PK"));
  EXPECT_TRUE(report_entries().isEmpty()) << report_entries().join(',').toStdString();
  // Cancelled: the file from before stays.
  write_bytes(target, "old docx");
  // A separate state, because the last call of this test needs the fixture's state uncancelled.
  KestUtil::ProgressObserver::CancelState cancelled;
  cancelled.set_cancelled();
  EXPECT_FALSE(manager.create_documentation(cancelled, target));
  EXPECT_EQ(read_bytes(target), QByteArray("old docx"));
  // No target while the document is not shown.
  EXPECT_FALSE(manager.create_documentation(cancel, std::nullopt));
  EXPECT_TRUE(logged(log, QStringLiteral("No target for the documentation!")));
}

// The button's target checks: refusals stop before anything is prepared; an accepted target
// gets its suffix and reaches the run (here without a progress dialog, so it fails).
TEST_F(DocuRun, TargetChoiceOfTheCreateButton) {
  // Without TeX Live the PDF cases would end at the note that is tested at the bottom and never
  // reach the file dialog.
  if (!tex_live_installed()) GTEST_SKIP() << "TeX Live missing (scripts/install-deps.sh installs it)";
  const QString full = work.filePath(QStringLiteral("full"));
  QDir().mkpath(full + QStringLiteral("/sub"));
  const QString empty = work.filePath(QStringLiteral("empty"));
  QDir().mkpath(empty);
  // Counts how often the manager asks for the view state. It does so once when a run is prepared,
  // so an unchanged count shows that a refusal came earlier.
  int view_states = 0;
  manager.get_view_state.connect([&] {
    ++view_states;
    return QuorlitexCore::View3D::ViewState{};
  });
  struct Case {
    const char* what;
    int position;
    std::optional<QString> chosen;
    const char* message;  // logged at level info
    bool runs;
  };
  const QString umlaut = work.filePath(QStringLiteral("M\u00E4ngel.pdf"));
  const Case cases[] = {
      {"cancelled folder dialog", 1, std::nullopt, nullptr, false},
      {"folder with a sub-folder", 1, full, "The selected directory is not empty!", false},
      {"folder that does not exist", 1, work.filePath(QStringLiteral("none")), "The selected directory does not exist!",
       false},
      {"empty folder", 1, empty, nullptr, true},
      {"PDF path with an umlaut", 0, umlaut, "Filename is invalid: only ASCII characters are allowed!", false},
      {"PDF in capitals keeps its suffix", 0, work.filePath(QStringLiteral("a.PDF")), nullptr, true},
      {"PDF without suffix", 3, work.filePath(QStringLiteral("b")), nullptr, true},
      {"Word without suffix", 2, work.filePath(QStringLiteral("c")), nullptr, true},
  };
  // Matched to the cases by position, so a new case needs an entry at the same index; refused
  // cases have an empty one. The suffix check ignores case: "a.PDF" stays as it is, while "b"
  // becomes "b.pdf" and "c" becomes "c.docx".
  const QString expected_targets[] = {{}, {}, {}, empty, {}, work.filePath(QStringLiteral("a.PDF")),
                                      work.filePath(QStringLiteral("b.pdf")), work.filePath(QStringLiteral("c.docx"))};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString expected_target = expected_targets[i++];
    set_type(c.position);
    QStringList filters;
    // Both prompts stand in for the dialogs and refer to c and filters of this pass, so they are
    // set again for each case.
    manager.directory_prompt = [&] { return c.chosen; };
    manager.save_prompt = [&](const QString& filter) {
      filters << filter;
      return c.chosen;
    };
    const int before = view_states;
    const std::size_t lines = log->lines().size();
    // Enabled by hand, because click() does nothing on a disabled button.
    manager.form().toolCreate->setEnabled(true);
    manager.form().toolCreate->click();
    EXPECT_EQ(view_states - before, c.runs ? 1 : 0);
    // Refused or failed, the manager must be usable again afterwards.
    EXPECT_TRUE(manager.isEnabled());
    if (c.message != nullptr) {
      // Exactly one new line: a refusal gives its reason and nothing more.
      ASSERT_EQ(log->lines().size(), lines + 1);
      EXPECT_EQ(log->lines().back().text, QString::fromLatin1(c.message).toStdWString());
      EXPECT_EQ(log->lines().back().severity, KestUtil::Logger::Severity::Info);
    }
    if (c.runs) {
      const QString failure = c.position == 1 ? QStringLiteral("Failed to create documentation at directory '") +
                                                    expected_target + QStringLiteral("' after ")
                                              : QStringLiteral("Failed to create documentation '") + expected_target +
                                                    QStringLiteral("' after ");
      ASSERT_GT(log->lines().size(), lines);
      // Only the beginning is compared, up to and including "after "; what follows is left open.
      EXPECT_EQ(QString::fromStdWString(log->lines().back().text).left(failure.size()), failure);
    }
    if (c.position != 1 && c.chosen) {
      // The list has one entry, so the file dialog was opened once and with the filter of the
      // type. HTML asks for a folder instead.
      EXPECT_EQ(filters, QStringList{c.position == 2 ? QStringLiteral("Microsoft Office Word (*.docx)")
                                                     : QStringLiteral("PDF (*.pdf)")});
    }
  }
  // Without TeX Live the PDF types show the note and open no dialog.
  set_type(0);
  // Saved locally, because old_path is null in this test and the destructor therefore restores
  // nothing.
  const QByteArray path = qgetenv("PATH");
  // The folder bin is empty here, so with PATH reduced to it no compiler can be found.
  qputenv("PATH", bin.path().toUtf8());
  QStringList notes;
  manager.notice = [&](const QString& text) { notes << text; };
  bool asked = false;
  manager.save_prompt = [&](const QString&) {
    asked = true;
    return std::optional<QString>();
  };
  manager.form().toolCreate->click();
  qputenv("PATH", path);
  EXPECT_EQ(notes, QStringList{QStringLiteral("PDF documentation is not available in your version.")});
  // The check for TeX Live comes before the dialog: nobody should choose a name for a file that
  // can't be made.
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace quorlitex

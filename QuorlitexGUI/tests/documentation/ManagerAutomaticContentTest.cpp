// The documentation manager hands the elements with a role to the automatic content: written
// through the ordinary element writers, with the run's pictures while a run lasts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <sstream>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"

namespace quorlitex {
namespace {

using QuorlitexCore::kPathClearance;
using QuorlitexCoreTest::stored_path;

// The report builders' session with a model of two cemented components, moved into the
// active session of a manager with the default layout.
struct ManagerContent {
  ReportBuilderFixture f;
  QSettings settings{QStringLiteral("QuorlitexTest"), QStringLiteral("DocuManagerAutomaticTest")};
  FileDialog files{nullptr, settings, QCoreApplication::applicationDirPath()};
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  // Members are destroyed in reverse order, so the manager goes before the session and the file
  // dialog it was given. Keep it declared last.
  std::unique_ptr<DocumentationManager> manager;

  ManagerContent() {
    // The model has to be filled here, while the fixture still owns the session; further down it
    // is moved away and `f.session` must not be used again.
    auto& mesh = f.session->m_model;
    mesh.m_parts.emplace_back().name = "Plate";
    for (const char* name : {"Left", "Right"}) {
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      c.part_index = 0;
      c.name = name;
    }
    // The pair holds indices into `m_components`, joining Left and Right from the loop above.
    mesh.m_cemented_components = {{0, 1}};
    f.add(stored_path(0, 1, 1.5, kPathClearance, f.context_uid));
    // Replaces the saving of pictures: it reports success without writing a file, so the tests
    // need no rendering.
    f.generator->save_entity_picture = [](const ScreenshotParameter&, const QuorlitexCore::VisibilityState&) {
      return true;
    };
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(f.session),
                                                            std::make_unique<QuorlitexCore::OptionsAccess>());
    manager = std::make_unique<DocumentationManager>(nullptr, nullptr, files);
    // The session is set before `initialize()`, so the manager already knows it when it is
    // initialized.
    manager->set_session(active.get());
    manager->initialize();
  }

  // Writes one chapter, counted from 0, with a fresh cancel state and restarted labels, so results
  // do not depend on earlier calls. `at` throws if the layout has no such chapter.
  std::string html(std::size_t chapter) {
    reset_chapter_label_counter();
    DocuCancel cancel;
    std::ostringstream stream;
    ReportOutput out(stream);
    manager->chapters().at(chapter)->write(cancel, out, DocumentType::Html);
    return stream.str();
  }
};

TEST(ManagerAutomaticContent, ChaptersWriteTheirAutomaticElements) {
  struct Case {
    std::size_t chapter;
    std::vector<std::string> contains;
    std::vector<std::string> lacks;
  } cases[] = {
      // "Title Page": the abstract under its fixed heading and a generated assembly picture.
      {1, {"<h2>Abstract</h2>\n\t<p>\n\t\tInsert text here...\n\t</p>", "<img src=\"images/"}, {"[auto"}},
      {2, {"<h3>Cementations</h3>", "Left", "Right", "<h3>Part List</h3>"}, {"Excluded Components"}},
      {3, {"Net Groups", "G2", "N4"}, {}},
      {4, {"Source: N0", "Source: N1"}, {}},
      {5, {"N0 to N1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chapter);
    // Every case builds its own session and manager, so nothing from one chapter's run carries
    // over to the next.
    ManagerContent m;
    // The manager gets a plain pointer to a generator owned by the fixture. The run must enclose
    // the writing and end before `m` is destroyed.
    m.manager->begin_automatic_content(m.f.generator.get());
    const std::string text = m.html(c.chapter);
    m.manager->end_automatic_content();
    // EXPECT lets the loop go on, so one run reports every missing text together with the chapter
    // as written.
    for (const std::string& s : c.contains) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.lacks) EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

TEST(ManagerAutomaticContent, WithoutARunPicturesAreLeftOut) {
  ManagerContent m;
  // Recording has to start before the chapter is written, or the message would be missed.
  const testing::ScopedRecordingLogger log({L"Quorlitex"});
  // The same chapter that shows Cementations in the test above, written here without
  // `begin_automatic_content`: the section is dropped and a log line names the reason.
  const std::string text = m.html(2);
  EXPECT_EQ(text.find("Cementations"), std::string::npos);
  const std::vector<std::wstring> lines = log->texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"Report: cementations left out: no picture generator"),
            lines.end());
}

}  // namespace
}  // namespace quorlitex

// The documentation manager: chapter operations, layout files, and the layout bytes that the
// session keeps, including a session whose layout cannot be read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <sstream>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/documentation/DocuBytes.h"

namespace quorlitex {
namespace {

using testing::DocuBytes;

// The message must match in full, and everything recorded since the test began is searched.
bool logged(const testing::ScopedRecordingLogger& log, const QString& text) {
  for (const std::wstring& t : log->texts())
    if (t == text.toStdWString()) return true;
  return false;
}

class DocuManager : public ::testing::Test {
 protected:
  // The session is set before initialize, which stores the default layout in it.
  DocuManager()
      : settings(QStringLiteral("QuorlitexTest"), QStringLiteral("DocuManagerTest")),
        files(nullptr, settings, QCoreApplication::applicationDirPath()),
        active(QuorlitexCore::create_session(), std::make_unique<QuorlitexCore::OptionsAccess>()),
        manager(nullptr, nullptr, files) {
    manager.set_session(&active);
    manager.initialize();
  }
  // Copies by length, so zero bytes inside the layout survive the comparison.
  std::string session_bytes() const {
    const auto& b = active.get_session().m_documentation_report;
    return std::string(b.begin(), b.end());
  }
  // Writes past the manager: its chapters stay as they are until it reads the session again.
  void set_session_bytes(const std::string& bytes) {
    active.write()->m_documentation_report.assign(bytes.begin(), bytes.end());
  }
  // Serialises the chapters that the manager holds now. Equal to session_bytes, it proves that the
  // session has the current layout.
  std::string layout_bytes() {
    std::ostringstream out(std::ios::binary);
    write_chapters(out, &manager.chapters());
    return out.str();
  }
  std::vector<QString> chapter_names() const {
    std::vector<QString> names;
    for (const auto& c : manager.chapters()) names.push_back(c->name());
    return names;
  }

  // The order of the members matters. The log comes first and so records what the others report
  // while they are built, and the manager comes last because it uses the file dialog and the
  // session, which must outlive it.
  testing::ScopedRecordingLogger log{{L"Quorlitex"}};
  QSettings settings;
  FileDialog files;
  QuorlitexCore::ActiveSession active;
  DocumentationManager manager;
};

TEST_F(DocuManager, InitialisationStoresTheDefaultLayoutInTheSession) {
  EXPECT_EQ(manager.chapters().size(), 6u);
  EXPECT_EQ(session_bytes(), layout_bytes());
  EXPECT_EQ(manager.tool_box()->count(), 6);
  // The default depends on the machine: PDF needs an installed TeX Live, otherwise Word is chosen.
  EXPECT_EQ(manager.document_type(), tex_live_installed() ? DocumentType::Pdf : DocumentType::Word);
  EXPECT_DOUBLE_EQ(manager.image_scale(), 1.5);
  EXPECT_TRUE(manager.report_minor_violations());
  EXPECT_TRUE(manager.open_document_when_finished());
  EXPECT_EQ(manager.header_title()->text(), QStringLiteral("Creepage and Clearance Analysis"));
}

TEST_F(DocuManager, NewChaptersAreNumberedAndAnUnchangedNameIsRefused) {
  {
    const QSignalBlocker block(manager.tool_box());  // as every replacement of the chapters does
    manager.chapters().clear();
  }
  manager.chapters().push_back(std::make_unique<DocuChapter>(&files, QStringLiteral("New Chapter 1")));
  manager.chapters().push_back(std::make_unique<DocuChapter>(&files, QStringLiteral("new chapter 3")));
  // The chapters were put straight into the list, so they still have to be connected and shown
  // before the manager can edit them.
  manager.bind_layout_elements();
  manager.refresh_chapters();
  // A new chapter takes the lowest free number, ignoring case. With 1 and 3 taken the first call
  // gives 2; the second finds 1, 2 and 3 in use and gives 4.
  manager.edit_chapter(ChapterEdit::AddChapter, 0);
  manager.edit_chapter(ChapterEdit::AddChapter, 0);
  EXPECT_EQ(chapter_names(), (std::vector<QString>{QStringLiteral("New Chapter 1"), QStringLiteral("new chapter 3"),
                                                   QStringLiteral("New Chapter 2"), QStringLiteral("New Chapter 4")}));
  EXPECT_EQ(manager.current_chapter(), 3);

  // An answer without a value is a cancelled prompt. It has no message either, but the name stays.
  struct Case {
    std::optional<QString> answer;
    const char* message;  // null: accepted
    const char* name_after;
  };
  // Each case renames the chapter as the previous one left it, so the accepted name comes last.
  // Unlike the numbering, renaming respects case: "new chapter 1" is allowed beside "New Chapter
  // 1".
  const Case cases[] = {
      {QStringLiteral("New Chapter 4"), "This name is already in use.", "New Chapter 4"},
      {QStringLiteral("New Chapter 1"), "This name is already in use.", "New Chapter 4"},
      {QString(), "Empty names aren't allowed.", "New Chapter 4"},
      {std::nullopt, nullptr, "New Chapter 4"},
      {QStringLiteral("new chapter 1"), nullptr, "new chapter 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_after);
    // Answers in place of the input dialog. It refers to the current case, so it is replaced in
    // each round.
    manager.text_prompt = [&](const QString& label, const QString&) {
      EXPECT_EQ(label, QStringLiteral("Enter new Chapter Name:"));
      return c.answer;
    };
    // Neither a cancelled nor an accepted rename may log anything.
    const std::size_t before = log->lines().size();
    manager.edit_chapter(ChapterEdit::Rename, 0);
    if (c.message != nullptr) EXPECT_TRUE(logged(log, QString::fromUtf8(c.message)));
    if (c.message == nullptr) EXPECT_EQ(log->lines().size(), before);
    EXPECT_EQ(manager.chapters()[3]->name(), QString::fromUtf8(c.name_after));
    // Signals left blocked here would cut the manager off from later page changes.
    EXPECT_FALSE(manager.tool_box()->signalsBlocked());
  }
  EXPECT_EQ(manager.tool_box()->itemText(3), QStringLiteral("new chapter 1"));
}

TEST_F(DocuManager, ChapterButtonsFollowTheCurrentChapter) {
  // "General" is locked: no rename, no removal, no moving.
  manager.tool_box()->setCurrentIndex(0);
  EXPECT_FALSE(manager.form().chapterRename->isEnabled());
  EXPECT_FALSE(manager.form().chapterRemove->isEnabled());
  // "Assembly" holds automatic groups: it cannot be removed.
  manager.tool_box()->setCurrentIndex(2);
  EXPECT_TRUE(manager.form().chapterRename->isEnabled());
  EXPECT_FALSE(manager.form().chapterRemove->isEnabled());
  // A user chapter can be excluded and removed; removing every chapter disables creation.
  manager.edit_chapter(ChapterEdit::AddChapter, 0);
  EXPECT_TRUE(manager.form().chapterRemove->isEnabled());
  // The action toggles. A new chapter is included, so one call excludes it, and the button is
  // checked for an excluded chapter.
  manager.edit_chapter(ChapterEdit::Include, 0);
  EXPECT_FALSE(manager.chapters().back()->included());
  EXPECT_TRUE(manager.form().chapterInclude->isChecked());
  EXPECT_FALSE(manager.chapters().back()->page()->isEnabled());
  // RemoveChapter acts on the current chapter, so the last one is selected each time. The edit
  // itself does not ask whether the button is enabled, which is how the locked chapter and those
  // with automatic groups go too.
  while (!manager.chapters().empty()) {
    manager.tool_box()->setCurrentIndex(static_cast<int>(manager.chapters().size()) - 1);
    manager.edit_chapter(ChapterEdit::RemoveChapter, 0);
  }
  EXPECT_EQ(manager.current_chapter(), -1);
  EXPECT_FALSE(manager.form().toolCreate->isEnabled());
  EXPECT_FALSE(manager.form().chapterRename->isEnabled());
}

TEST_F(DocuManager, CompactModeHidesUnlockedChapters) {
  // Setting 1 is the compact mode. The four other chapters are hidden, not deleted, as the return
  // to 0 shows.
  manager.apply_document_setting(DocuRole::DocumentationMode, 1);
  EXPECT_EQ(manager.tool_box()->count(), 2);
  EXPECT_FALSE(manager.form().chapterAdd->isEnabled());
  manager.apply_document_setting(DocuRole::DocumentationMode, 0);
  EXPECT_EQ(manager.tool_box()->count(), 6);
  // The position in this array is the setting's value, so the order is part of the test.
  const DocumentType types[] = {DocumentType::Pdf, DocumentType::Html, DocumentType::Word, DocumentType::PdfLarge};
  for (int i = 0; i < 4; ++i) {
    manager.apply_document_setting(DocuRole::DocumentType, i);
    EXPECT_EQ(manager.document_type(), types[i]);
  }
  // A value outside the four choices is ignored and the last type stays.
  manager.apply_document_setting(DocuRole::DocumentType, 7);
  EXPECT_EQ(manager.document_type(), DocumentType::PdfLarge);
}

TEST_F(DocuManager, LayoutFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString no_layout = dir.filePath(QStringLiteral("none.qxd"));
  {
    QFile f(no_layout);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four zero bytes hold no layout; the session is left with the same content after a layout
    // that cannot be read.
    f.write(QByteArray(4, '\0'));
  }
  // Taken before the attempt, to show that a failed load leaves the present chapters untouched.
  const std::string before = layout_bytes();
  EXPECT_FALSE(manager.load_layout_from(no_layout));
  EXPECT_TRUE(logged(log, QStringLiteral("Failed to load documentation layout '") + no_layout + QStringLiteral("'!")));
  EXPECT_EQ(layout_bytes(), before);

  // A write that cannot happen is reported as a failure, never as saved.
  const QString unwritable = dir.filePath(QStringLiteral("missing/folder/layout.qxd"));
  // The parent folder does not exist, so the file cannot be opened for writing.
  EXPECT_FALSE(manager.save_layout_to(unwritable));
  EXPECT_TRUE(logged(log, QStringLiteral("Failed to save documentation layout '") + unwritable + QStringLiteral("'!")));
  EXPECT_FALSE(logged(log, QStringLiteral("Documentation layout '") + unwritable + QStringLiteral("' successfully saved.")));

  const QString path = dir.filePath(QStringLiteral("layout.qxd"));
  manager.edit_chapter(ChapterEdit::AddChapter, 0);
  ASSERT_TRUE(manager.save_layout_to(path));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), layout_bytes());
  // Going back to the default removes the added chapter, so finding it again after loading proves
  // that it came from the file.
  manager.restore_default_layout();
  EXPECT_EQ(manager.chapters().size(), 6u);
  ASSERT_TRUE(manager.load_layout_from(path));
  EXPECT_EQ(manager.chapters().back()->name(), QStringLiteral("New Chapter 1"));
  EXPECT_TRUE(logged(log, QStringLiteral("Documentation layout '") + path + QStringLiteral("' successfully loaded.")));
}

TEST_F(DocuManager, SessionLayoutThatCannotBeReadGivesTheDefaultLayout) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  DocuBytes partly;  // one good chapter, then a chapter with a wrong tag
  partly.envelope(2).chapter_head(0).chapter_tail(u"Good").u8(7);
  // The failures lie at different depths: a version that is not accepted, a bad second chapter
  // after a good first one, and data that ends inside the signature.
  const Case cases[] = {
      {"version 2", DocuBytes().u32(1).raw("QXD").u32(2).u64(0).bytes},
      {"partly read", partly.bytes},
      {"truncated", DocuBytes().u32(1).raw("QX").bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_session_bytes(c.bytes);
    manager.update_selections(0);
    // The flag is static and shared by all managers. If a failed read left it set, later
    // synchronisations would count as nested and do nothing.
    EXPECT_FALSE(DocumentationManager::synchronizing());
    EXPECT_TRUE(logged(log, QStringLiteral("Report could not be loaded")));
    // The chapters read before the failure never reach the session.
    EXPECT_EQ(session_bytes(), std::string(4, '\0'));
    // Chapters read before the failure must not wait here either, or the next opening would apply
    // half a layout.
    EXPECT_TRUE(manager.pending_chapters().empty());
  }
}

TEST_F(DocuManager, SynchronisationWithoutOpeningKeepsTheSessionLayout) {
  DocuChapterList stored;
  stored.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("Stored")));
  std::ostringstream out(std::ios::binary);
  write_chapters(out, &stored);
  set_session_bytes(out.str());
  // Whatever the kind of change, the layout is read and written back, and the bytes must come out
  // the same.
  for (int change : {0, 1, 2, 3}) {
    manager.update_selections(change);
    EXPECT_EQ(session_bytes(), out.str()) << change;
    EXPECT_FALSE(DocumentationManager::synchronizing());
  }
  // Nested synchronisations do nothing; the outermost stores when it ends.
  {
    // The outer guard reads the stored layout before the bytes are overwritten. The inner one ends
    // without touching them, and the end of the outer one replaces them with what it read.
    KestUtil::ScopeGuard outer = manager.synchronize_with_session();
    EXPECT_TRUE(DocumentationManager::synchronizing());
    set_session_bytes("garbage");
    { KestUtil::ScopeGuard inner = manager.synchronize_with_session(); }
    EXPECT_EQ(session_bytes(), "garbage");
  }
  EXPECT_EQ(session_bytes(), out.str());
}

TEST_F(DocuManager, OpeningAppliesThePendingLayoutAndStoresEdits) {
  set_session_bytes(DocuBytes().u32(1).raw("QXD").u32(2).u64(0).bytes);  // cannot be read
  bool ran = false;
  // Runs while open() shows the dialog. The ran flag matters because the checks inside would be
  // skipped silently if the hook were not called.
  manager.while_open = [&](DocumentationManager& m) {
    ran = true;
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(DocumentationManager::synchronizing());
    EXPECT_EQ(m.chapters().front()->name(), QStringLiteral("General"));
    EXPECT_EQ(m.current_chapter(), 0);
    // The added chapter becomes the current one, so the text that follows goes into it.
    m.edit_chapter(ChapterEdit::AddChapter, 0);
    m.edit_chapter(ChapterEdit::AddElement, static_cast<int>(NewElement::Text));
  };
  manager.open();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(DocumentationManager::synchronizing());
  EXPECT_FALSE(manager.isVisible());
  EXPECT_EQ(session_bytes(), layout_bytes());
  // Reads the stored bytes with the layout reader, independently of the manager's own list.
  std::istringstream in(session_bytes(), std::ios::binary);
  DocuChapterList back;
  ASSERT_TRUE(read_layout_file(in, back, nullptr));
  EXPECT_EQ(back.back()->name(), QStringLiteral("New Chapter 1"));
  ASSERT_EQ(back.back()->children().size(), 1u);
  EXPECT_EQ(back.back()->children()[0]->kind(), DocuKind::Text);
}

TEST_F(DocuManager, ElementRowsAndRenames) {
  manager.edit_chapter(ChapterEdit::AddChapter, 0);
  DocuChapter& chapter = *manager.chapters().back();
  manager.edit_chapter(ChapterEdit::AddElement, static_cast<int>(NewElement::Subchapter));
  manager.edit_chapter(ChapterEdit::AddElement, static_cast<int>(NewElement::Text));
  ASSERT_EQ(chapter.children().size(), 2u);
  // The children are held by pointer, so these references survive reordering. The one to the text
  // ends with its removal below, after which just the number of children is checked.
  DocuAbstract& group = *chapter.children()[0];
  DocuAbstract& text = *chapter.children()[1];
  EXPECT_EQ(group.name(), QStringLiteral("New Subchapter 1"));
  // First row: up disabled; last row: down disabled.
  EXPECT_FALSE(group.row().up->isEnabled());
  EXPECT_TRUE(group.row().down->isEnabled());
  EXPECT_FALSE(text.row().down->isEnabled());
  // The subchapter's tools menu adds texts, images and tables.
  QStringList entries;
  for (QAction* a : group.row().tools->menu()->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{QStringLiteral("Add Text"), QStringLiteral("Add Image"), QStringLiteral("Add Table")}));

  struct Case {
    DocuAbstract* element;
    QString answer;
    bool accepted;
  };
  // Chapters and subchapters share one set of names, while texts are exempt from it. As with
  // chapters, confirming the present name counts as a duplicate.
  const Case cases[] = {
      {&text, QStringLiteral("General"), true},     // texts may share names
      {&group, QStringLiteral("General"), false},   // a chapter's name
      {&group, group.name(), false},                // its own unchanged name
      {&group, QStringLiteral("Details"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toStdString());
    manager.text_prompt = [&](const QString& label, const QString&) -> std::optional<QString> {
      EXPECT_EQ(label, QStringLiteral("Enter new Element Name:"));
      return c.answer;
    };
    const QString before = c.element->name();
    // The number selects the row's action: 3 renames, 1 moves up and 4 removes.
    chapter.element_action(c.element, 3);
    EXPECT_EQ(c.element->name(), c.accepted ? c.answer : before);
  }
  // The label puts the kind of element before its name and must follow the rename.
  EXPECT_EQ(group.row().label->text(), QStringLiteral("Subchapter: Details"));
  // Moving the text up puts it first, row and all.
  chapter.element_action(&text, 1);
  EXPECT_EQ(chapter.children()[0].get(), &text);
  // The list and the widgets are moved separately, so both orders are checked.
  EXPECT_EQ(chapter.content_layout()->indexOf(text.row().frame), 0);
  // Removing the text leaves only the subchapter.
  chapter.element_action(&text, 4);
  EXPECT_EQ(chapter.children().size(), 1u);
}

}  // namespace
}  // namespace quorlitex

// The documentation's road: a session is loaded, the dialog is opened over the shown window,
// a chapter with a text and a three-column table is added, the session is saved and loaded
// again, and the dialog shows the chapter and the table.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

const QString kPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

// The fixture supplies `app` with its window already shown, which the geometry checks on `main`
// need.
class DocumentationRoad : public ShownController {};

TEST_F(DocumentationRoad, ChapterAndTableSurviveTheSessionFile) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  DocumentationManager& docu = app->documentation_manager();
  QWidget* main = app->main_window();
  const QRect screen = app->factory()->ParentRect(main);
  const QRect before = main->geometry();
  int left = 0, top = 0;
  // Lets the first screen seed `left` and `top`. Starting from their 0 instead, a lone screen
  // whose left edge is at 1920 would give min(0, 1920) = 0.
  bool any = false;
  for (QScreen* s : QGuiApplication::screens()) {
    left = any ? std::min(left, s->availableGeometry().left()) : s->availableGeometry().left();
    top = any ? std::min(top, s->availableGeometry().top()) : s->availableGeometry().top();
    any = true;
  }
  bool ran = false;
  docu.while_open = [&](DocumentationManager& m) {
    ran = true;
    EXPECT_EQ(m.width(), static_cast<int>(screen.width() * 0.8));
    // The height has a floor the width lacks: a screen 800 high gives 640 and so 660, one 1080
    // high gives 864.
    EXPECT_EQ(m.height(), std::max(660, static_cast<int>(screen.height() * 0.8)));
    EXPECT_EQ(main->size(), QSize(1024, 680));
    // The window is expected wholly off every screen while the dialog is open: 1124 is its width
    // 1024 plus 100, and 780 is its height 680 plus 100.
    EXPECT_EQ(main->pos(), QPoint(left - 1124, top - 780));
    EXPECT_EQ(m.tool_box()->count(), 6);
    m.edit_chapter(ChapterEdit::AddChapter, 0);
    m.edit_chapter(ChapterEdit::AddElement, static_cast<int>(NewElement::Text));
    m.edit_chapter(ChapterEdit::AddElement, static_cast<int>(NewElement::Table));
    // The text was added first, so index 1 is the table. `static_cast` checks nothing at run time,
    // so swapping the two AddElement calls would break this line.
    auto& table = static_cast<DocuTable&>(*m.chapters().back()->children()[1]);
    table.table_action(0, 3);
    table.table_action(4, 0);
    // Runs the event loop briefly so that pending show and layout events are handled before
    // visibility is checked.
    QTest::qWait(20);
    // The new page shows the text and the table's editor.
    EXPECT_EQ(m.tool_box()->currentIndex(), 6);
    EXPECT_TRUE(m.chapters().back()->children()[0]->row().frame->isVisible());
  };
  docu.open();
  // The callback holds references to locals of this test, so it is dropped as soon as the dialog
  // has closed.
  docu.while_open = nullptr;
  ASSERT_TRUE(ran);
  EXPECT_FALSE(DocumentationManager::synchronizing());
  EXPECT_EQ(main->geometry(), before);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString saved = dir.filePath(QStringLiteral("with_layout.qxs3"));
  ASSERT_EQ(app->save_session_to(std::filesystem::path(saved.toStdString())), 0);
  // Reloading replaces the session in memory, so the checks below see what the file kept.
  ASSERT_TRUE(app->do_reset_and_import(saved));

  bool checked = false;
  // A failing ASSERT leaves just this callback, not the test. `checked` is set first and proves
  // only that the callback ran. Seven chapters are the six from before plus the new one.
  docu.while_open = [&](DocumentationManager& m) {
    checked = true;
    ASSERT_EQ(m.chapters().size(), 7u);
    const DocuChapter& chapter = *m.chapters().back();
    EXPECT_EQ(chapter.name(), QStringLiteral("New Chapter 1"));
    ASSERT_EQ(chapter.children().size(), 2u);
    EXPECT_EQ(chapter.children()[0]->kind(), DocuKind::Text);
    ASSERT_EQ(chapter.children()[1]->kind(), DocuKind::Table);
    const auto& table = static_cast<const DocuTable&>(*chapter.children()[1]);
    EXPECT_EQ(table.columns(), 3);
    ASSERT_EQ(table.rows().size(), 1u);
    EXPECT_EQ(table.rows()[0].size(), 3u);
  };
  docu.open();
  docu.while_open = nullptr;
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace quorlitex

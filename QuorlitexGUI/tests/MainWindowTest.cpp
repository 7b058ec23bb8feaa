// The main window's form as built and the hand-over of window events to the listener.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

// Checks the main window in two ways: the form's widgets, menus and start values as they stand
// right after construction, and the passing of window events to an EventListener. The text helpers
// turn tabs, menus and combo boxes into lists, so one comparison covers wording, order and count.
// FormTest gives each of its tests a new window that is not shown. For the events, a
// RecordingListener notes each call by name while the tests send events or call the handlers
// directly, then compare the notes and the accepted state of the event.
QStringList tab_texts(const QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
  return out;
}

// A separator becomes "-", so its place in the menu is compared too; a submenu appears with its
// title.
QStringList entry_texts(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

QStringList combo_texts(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

// Members are built from top to bottom: the harness must exist before the window, and f refers
// into the window. Changing the order would build the window without its controller.
class FormTest : public ::testing::Test {
 protected:
  testing::HarnessBase base;  // the 3D view reads options through the controller
  MainWindow window;
  Ui::Window& f = *window.ui();
};

TEST_F(FormTest, WindowTabsAndDocks) {
  EXPECT_EQ(window.objectName(), "Window");
  EXPECT_EQ(window.windowTitle(), "Quorlitex");
  EXPECT_EQ(window.contextMenuPolicy(), Qt::PreventContextMenu);
  EXPECT_EQ(window.centralWidget(), f.centralWidget);
  EXPECT_EQ(window.menuBar(), f.menu);

  EXPECT_EQ(tab_texts(f.tabWidget),
            QStringList({"Meta Data", "Electric Nets", "Analysis", "Results", "Debug"}));
  EXPECT_EQ(f.tabWidget->currentIndex(), 0);
  EXPECT_EQ(tab_texts(f.tabDebugInner), QStringList({"DCEL", "Clearance", "Special"}));
  EXPECT_EQ(f.tabDebugInner->currentIndex(), 0);
  // The analysis and results pages are filled at run time.
  for (QWidget* page : {f.tabAnalysis, f.tabResults}) {
    // A widget that has a layout refuses a second one, so a page to be filled later has to start
    // without any.
    EXPECT_EQ(page->layout(), nullptr);
    EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
  }

  struct Dock {
    QDockWidget* dock;
    // Expected both as the dock's present area and as the only allowed one: a movable dock may
    // float but can dock nowhere else.
    Qt::DockWidgetArea area;
    QDockWidget::DockWidgetFeatures features;
    QString title;
  };
  const Dock docks[] = {
      {f.rightDock, Qt::RightDockWidgetArea,
       QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable, "Workflow"},
      {f.topDock, Qt::TopDockWidgetArea, QDockWidget::DockWidgetVerticalTitleBar, "Top"},
      {f.leftDock, Qt::LeftDockWidgetArea,
       QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable, "Navigation"},
  };
  for (const Dock& d : docks) {
    SCOPED_TRACE(d.title.toStdString());
    EXPECT_EQ(window.dockWidgetArea(d.dock), d.area);
    EXPECT_EQ(d.dock->allowedAreas(), Qt::DockWidgetAreas(d.area));
    EXPECT_EQ(d.dock->features(), d.features);  // none closable
    EXPECT_EQ(d.dock->windowTitle(), d.title);
  }
  // Equal limits fix the dock at 90 px, which leaves room for the 80 px widgets checked below.
  EXPECT_EQ(f.topDock->maximumHeight(), 90);
  EXPECT_EQ(f.topDock->minimumHeight(), 90);
  EXPECT_EQ(f.topDock->maximumWidth(), 524287);
  EXPECT_EQ(f.widgetIcons->maximumHeight(), 80);
  EXPECT_EQ(f.validate_session_widget->maximumHeight(), 80);
}

TEST_F(FormTest, MenusAndActions) {
  QStringList bar;
  for (const QAction* a : f.menu->actions()) bar << a->text();
  EXPECT_EQ(bar, QStringList({"File", "Tools", "Help"}));
  EXPECT_EQ(entry_texts(f.menuFile),
            QStringList({"Import Assembly", "Import PCB", "-", "Add Assembly", "Add PCB", "-",
                         "Save Session", "Save Session As...", "Load Session", "Close Session",
                         "-", "Open Recent", "-", "Exit"}));
  // Separators count as actions: three of them (2, 5 and 10) come before "Open Recent", which puts
  // it at 11.
  EXPECT_EQ(f.menuFile->actions().at(11), f.menuOpenRecent->menuAction());
  EXPECT_EQ(f.menuOpenRecent->parent(), f.menuFile);
  EXPECT_TRUE(f.menuOpenRecent->actions().isEmpty());
  EXPECT_EQ(entry_texts(f.menuHelp),
            QStringList({"Manual", "Online-Tutorials", "Bug Report", "Feedback", "News", "Update",
                         "-", "About"}));
  EXPECT_EQ(entry_texts(f.menuTools),
            QStringList({"Standard Tables", "Altitude Correction", "ECAD Components", "-",
                         "Options"}));

  // The four actions that start disabled; the loop expects the other sixteen to be enabled.
  const std::vector<QAction*> disabled = {f.actionSaveSession, f.actionSaveSessionAs,
                                          f.actionCloseSession, f.actionAddAssembly};
  int actions = 0;
  for (QAction* a : window.findChildren<QAction*>()) {
    // findChildren also returns separators and the menus' own actions, which are left out by name.
    if (!a->objectName().startsWith("action")) continue;
    ++actions;
    SCOPED_TRACE(a->objectName().toStdString());
    const bool off = std::find(disabled.begin(), disabled.end(), a) != disabled.end();
    EXPECT_EQ(a->isEnabled(), !off);
    EXPECT_FALSE(a->isCheckable());
    EXPECT_TRUE(a->shortcut().isEmpty());
    EXPECT_EQ(a->parent(), &window);
  }
  // Nine entries of File, four of Tools and seven of Help, without separators and the "Open
  // Recent" submenu. The count also keeps the loop from passing on no match at all.
  EXPECT_EQ(actions, 20);
  EXPECT_EQ(f.actionTutorials->toolTip(), "Online-Tutorials");
}

TEST_F(FormTest, ControlsStartAsDesigned) {
  EXPECT_EQ(f.spinCTI->minimum(), 1);
  EXPECT_EQ(f.spinCTI->maximum(), 1000);
  EXPECT_EQ(f.spinCTI->value(), 100);
  EXPECT_EQ(f.toolSelection->text(), "Selection:\nPart");
  EXPECT_EQ(f.toolSelection->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_TRUE(f.toolHighlight->isCheckable());
  EXPECT_TRUE(f.toolHighlight->isChecked());
  EXPECT_FALSE(f.toolUndo->isEnabled());
  EXPECT_FALSE(f.toolRedo->isEnabled());
  EXPECT_EQ(f.toolUndo->shortcut(), QKeySequence("Ctrl+Z"));
  EXPECT_EQ(f.toolRedo->shortcut(), QKeySequence("Ctrl+Y"));
  EXPECT_FALSE(f.toolKeyword->autoRaise());
  EXPECT_TRUE(f.toolMetaImport->autoRaise());
  EXPECT_FALSE(f.labelDomainDisabled->isEnabled());
  EXPECT_FALSE(f.buttonAutoMerge->isEnabled());
  EXPECT_TRUE(f.groupMerge->title().isEmpty());
  EXPECT_TRUE(f.radioPickClearanceSlot->isChecked());
  EXPECT_EQ(f.buttonFaceOuterComponent->shortcut(), QKeySequence("3"));
  EXPECT_TRUE(f.checkHierarchy->isChecked());
  EXPECT_EQ(f.cameraSpeed->value(), 5);
  EXPECT_EQ(f.labelFps->text(), "0 fps");
  EXPECT_DOUBLE_EQ(f.spinAlpha->value(), 0.2);
  EXPECT_EQ(f.revolvingFilter->maximum(), 2147483647);
  EXPECT_EQ(f.output->isReadOnly(), true);
  // In a vertical splitter index 0 is the upper pane, so the 3D view lies above the output.
  EXPECT_EQ(f.centerSplitter->orientation(), Qt::Vertical);
  EXPECT_EQ(f.centerSplitter->widget(0), f.openGLWidget);
  EXPECT_EQ(f.centerSplitter->widget(1), f.output);
  EXPECT_EQ(f.openGLWidget->minimumHeight(), 400);
  EXPECT_TRUE(f.treeNetsPotential->isSortingEnabled());
  EXPECT_FALSE(f.treeNetsGrounded->isSortingEnabled());
  EXPECT_FALSE(f.treeParts->header()->stretchLastSection());
  // The long text is compared by its length only; an edit that changes the length has to change
  // this number.
  EXPECT_EQ(f.displayModeInfo->toolTip().size(), 494);

  EXPECT_EQ(combo_texts(f.comboWireframe), QStringList({"None", "Polygons", "Triangles"}));
  EXPECT_EQ(combo_texts(f.comboVisibility),
            QStringList({"all", "visible only", "hidden only", "included only", "excluded only"}));
  EXPECT_EQ(combo_texts(f.clearanceVoxelizationCombo),
            QStringList({"ConductorEdges", "ConductorFaces", "InsulatorEdges"}));
  // Stops the test if the count differs, since index 20 is the last of 21 entries and a shorter
  // list would give an empty text there.
  ASSERT_EQ(f.comboDisplay->count(), 21);
  EXPECT_EQ(f.comboDisplay->itemText(20), "Ray Tracing");
  EXPECT_EQ(f.comboDisplay->currentIndex(), 0);
  EXPECT_EQ(f.comboDisplay->maxVisibleItems(), 9);

  // Tool tips: the three without one, and the buttons that share one.
  for (QToolButton* b : {f.toolCameraReset, f.toolSelection, f.toolReduceButtons})
    EXPECT_TRUE(b->toolTip().isEmpty()) << b->objectName().toStdString();
  for (QToolButton* b : {f.toolMeasureDistance, f.new_toolMeasureDistance, f.toolMeasureDistanceTest})
    EXPECT_EQ(b->toolTip(), "Measure Distance");
}

// setupUi names the window only if it has no name yet, so both cases are built, here on plain
// QMainWindows. The harness is still needed because the form brings its 3D view along.
TEST(WindowForm, KeepsAnObjectNameGivenBefore) {
  testing::HarnessBase base;
  QMainWindow named;
  named.setObjectName("Other");
  Ui::Window form;
  form.setupUi(&named);
  EXPECT_EQ(named.objectName(), "Other");
  QMainWindow unnamed;
  Ui::Window form2;
  form2.setupUi(&unnamed);
  EXPECT_EQ(unnamed.objectName(), "Window");
}

// The width of the tool bar dock is the form's design width, not a minimum: the window can be
// narrower than the 2773 px of the designed form.
TEST_F(FormTest, TopDockDoesNotForceTheDesignWidth) {
  // A dock's minimum width counts towards the window's minimum size hint, so a design width set as
  // minimum would lift the hint to 2773 or more. The window still starts at the designed size.
  EXPECT_LT(window.minimumSizeHint().width(), 2773);
  EXPECT_EQ(window.size(), QSize(2773, 1773));
}

// Notes each call in order and answers as its two switches say. It accepts a drag itself, so an
// event that was ignored before and is accepted afterwards proves that the listener was asked.
struct RecordingListener final : EventListener {
  // The answer to both key handlers: true means the key is used up and must not go on to the base
  // class.
  bool handles_keys = false;
  bool accepts_close = true;
  std::vector<std::string> calls;

  void on_show() override { calls.push_back("show"); }
  void on_close(QCloseEvent* e) override {
    calls.push_back("close");
    accepts_close ? e->accept() : e->ignore();
  }
  bool on_key_press(QKeyEvent*) override {
    calls.push_back("key_press");
    return handles_keys;
  }
  bool on_key_release(QKeyEvent*) override {
    calls.push_back("key_release");
    return handles_keys;
  }
  void on_resize(QResizeEvent*) override { calls.push_back("resize"); }
  void on_drag_enter(QDragEnterEvent* e) override {
    calls.push_back("drag_enter");
    e->acceptProposedAction();
  }
  void on_drop(QDropEvent*) override { calls.push_back("drop"); }
  void on_system_suspend() override { calls.push_back("suspend"); }
  void on_system_resume() override { calls.push_back("resume"); }
};

// A handled key stays accepted; an unhandled one reaches QMainWindow, which ignores it.
TEST_F(FormTest, KeysReachTheBaseClassOnlyWhenNotHandled) {
  RecordingListener listener;
  struct Case {
    bool with_listener;
    bool handled;
    QEvent::Type type;
    bool accepted_after;
  };
  // Each key type runs handled, unhandled and without a listener. The last two cases set a null
  // listener, so the window, which outlives the local listener, is not left pointing at it.
  const Case cases[] = {
      {true, true, QEvent::KeyPress, true},     {true, false, QEvent::KeyPress, false},
      {true, true, QEvent::KeyRelease, true},   {true, false, QEvent::KeyRelease, false},
      {false, false, QEvent::KeyPress, false},  {false, false, QEvent::KeyRelease, false},
  };
  for (const Case& c : cases) {
    window.set_event_listener(c.with_listener ? &listener : nullptr);
    listener.handles_keys = c.handled;
    QKeyEvent event(c.type, Qt::Key_A, Qt::NoModifier);
    // Starts as accepted, so a false afterwards can only come from the delivery, not from the
    // event's initial state.
    event.accept();
    QCoreApplication::sendEvent(&window, &event);
    EXPECT_EQ(event.isAccepted(), c.accepted_after)
        << c.with_listener << c.handled << int(c.type);
  }
  // Six events but four notes: the two sent without a listener add nothing.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"key_press", "key_press", "key_release",
                                                      "key_release"}));
}

// The handlers as the toolkit calls them.
struct TestWindow : MainWindow {
  using MainWindow::dragEnterEvent;
  using MainWindow::dropEvent;
};

TEST(MainWindowEvents, CloseDragDropAndSleepGoToTheListener) {
  testing::HarnessBase base;
  TestWindow window;
  RecordingListener listener;
  window.set_event_listener(&listener);
  // Showing the window may bring resize events of its own, in a number that depends on the
  // platform; the order is therefore checked only on the last calls.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_NE(std::find(listener.calls.begin(), listener.calls.end(), "show"), listener.calls.end());

  // An ignored close keeps the window open.
  listener.accepts_close = false;
  // close() reports whether the window did close, so it returns false once the listener has
  // ignored the event.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/a.qxs3")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Cleared first, so that only the handler's way to the listener can set it accepted.
  enter.ignore();
  window.dragEnterEvent(&enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  window.dropEvent(&drop);

  // Only the notice is sent; the window keeps its size. Sent directly, it arrives before the next
  // line runs and adds exactly one "resize".
  QResizeEvent resize(QSize(1300, 900), window.size());
  QCoreApplication::sendEvent(&window, &resize);

  // True stands for going to sleep, false for waking up.
  window.system_sleep(true);
  window.system_sleep(false);
  // The six calls made since the window was shown, from the refused close to the resume; whatever
  // the showing recorded lies before them.
  const std::vector<std::string> tail(listener.calls.end() - 6, listener.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"close", "drag_enter", "drop", "resize", "suspend",
                                            "resume"}));

  // Without a listener: drags are refused, sleep notices go nowhere, a close closes.
  window.set_event_listener(nullptr);
  // Nothing below may add to this count, not even the final close.
  const std::size_t before = listener.calls.size();
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  refused.ignore();
  window.dragEnterEvent(&refused);
  EXPECT_FALSE(refused.isAccepted());
  window.system_sleep(true);
  // accepts_close is still false from above, so a close that succeeds shows that the former
  // listener is no longer asked.
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(listener.calls.size(), before);
}

}  // namespace
}  // namespace quorlitex

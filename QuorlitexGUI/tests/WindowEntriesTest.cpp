// Every tool-strip button and menu entry of the viewer's window, clicked once on the plate
// session with results: each must change something that can be seen (a mode, a picture, a
// dialog, a file, an address handed to the desktop, a line in the output pane). The entries
// are found in the window itself, so an entry without a row in the table fails the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetGroupsManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/TransformListTool.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "foundation/text/QtText.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

const QString kEntriesSession =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_results.qxs3");

using Snapshot = std::function<QString()>;

class WindowEntries : public ShownController {
 protected:
  static Camera& camera() { return app->gl_widget()->GetCamera(); }
  static QString text_of(const QuorlitexCore::CameraState& s) {
    return QString("%1 %2 %3 / %4 %5 %6")
        .arg(s.position.x).arg(s.position.y).arg(s.position.z)
        .arg(s.direction.x).arg(s.direction.y).arg(s.direction.z);
  }
  static QString camera_state() { return text_of(camera().GetState()); }
  // A view far off to the side, looking along no axis.
  static void look_from_aside() {
    using V = KestMath::Vec3Prototype<double>;
    const double n = std::sqrt(1.0 + 0.25 + 0.09);
    const V direction(1 / n, 0.5 / n, -0.3 / n);
    const V right = V::cross(direction, V(0, 0, 1)).normalized();
    const V up = V::cross(right, direction).normalized();
    camera().SetState({V(-500, -250, 150), direction, up, right});
  }
  static QString frame_hash() {
    const QImage frame = app->gl_widget()->grabFramebuffer();
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
  }
  static std::size_t components() { return app->session().read().m_model.m_components.size(); }
};

// Records the title of every modal window that comes up. Without `act` each is closed (a
// question that follows a close is closed too); with it only the first is answered, later
// ones (a load's progress window) are left alone.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> act = {}) : act(std::move(act)) {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last) return;
      last = modal;
      titles << (modal->windowTitle().isEmpty() ? QString::fromLatin1(modal->metaObject()->className())
                                                : modal->windowTitle());
      if (this->act && titles.size() > 1) return;
      if (this->act) {
        this->act(modal);
      } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      } else {
        modal->close();
      }
    });
    poll.start(100);
  }
  QStringList titles;

 private:
  std::function<void(QWidget*)> act;
  QTimer poll;
  QWidget* last = nullptr;
};

// Addresses handed to the desktop's browser land here instead (nothing is loaded).
class UrlSink final : public QTextBrowser {
 public:
  QUrl last;

 protected:
  void doSetSource(const QUrl& url, QTextDocument::ResourceType) override { last = url; }
};

class UrlRecorder {
 public:
  UrlRecorder() {
    QDesktopServices::setUrlHandler("https", &browser, "setSource");
    QDesktopServices::setUrlHandler("http", &browser, "setSource");
  }
  ~UrlRecorder() {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }
  QString last() const { return browser.last.toString(); }

 private:
  UrlSink browser;
};

TEST_F(WindowEntries, EveryToolStripButtonAndMenuEntryChangesSomething) {
  ASSERT_TRUE(app->do_reset_and_import(kEntriesSession));
  QTest::qWait(200);
  ASSERT_GT(components(), 0u);
  UrlRecorder urls;
  QTemporaryDir dir;
  app->file_dialog().set_last_path(dir.path(), FileDialog::Kind::Screenshot);
  const QString shot = dir.filePath("entries");
  int clicks = 0;

  struct Row {
    Snapshot observe;                  // what the entry must change
    std::function<void()> prepare;     // brings the window into a state the entry changes
    std::function<void(QWidget*)> act;  // answers a modal dialog; none: the dialog is closed
    bool disabled = false;             // disabled on this session: checked so, not clicked
  };
  ModalAnswerer* current = nullptr;
  const Snapshot dialogs = [&] { return current ? current->titles.join('|') : QString(); };
  const Snapshot selection = [] { return f().toolSelection->text(); };
  const Snapshot display = [] {
    return f().comboDisplay->currentText() + "/" + f().comboWireframe->currentText() + "/" +
           QString::number(f().checkComputationalGeometry->isChecked());
  };
  const Snapshot colors = [] { return QString::number(app->gl_widget()->GetColorMode()); };
  const Snapshot camera_mode = [] { return QString::number(camera().GetCameraMode()); };
  const Snapshot projection = [] { return QString::number(camera().GetProjection()); };
  const Snapshot view = [] { return camera_state(); };
  const Snapshot pane_text = [] { return pane(); };
  const Snapshot model = [] { return QString::number(components()) + " " + pane(); };

  const std::map<QString, Row> rows = {
      // The plate session holds one assembly: no "Assembly" selection.
      {"toolSelection/Assembly", {selection, {}, {}, true}},
      {"toolSelection/Part", {selection}},
      {"toolSelection/Component", {selection}},
      {"toolSelection/Surface", {selection}},
      {"toolSelection/Electric Net", {selection}},
      {"toolUndo", {selection}},
      {"toolRedo", {selection}},
      {"toolHighlight", {[] { return QString::number(app->gl_widget()->IsHighlightEnabled()); }}},
      {"toolCameraReset/Reset Camera (F5)", {view, look_from_aside}},
      {"toolCameraReset/Align Camera (F8)", {view, look_from_aside}},
      {"toolCoordinateAxis", {frame_hash}},
      {"toolMacroMode", {[] { return QString::number(camera().IsMacroMode()); }}},
      {"toolCameraProjection/Orthographic Projection", {projection}},
      {"toolCameraProjection/Perspective Projection", {projection}},
      {"toolCameraMode/Free", {camera_mode}},
      {"toolCameraMode/CAD", {camera_mode}},
      {"toolCameraMode/Touchpad", {camera_mode}},
      {"toolDisplayMode/Shaded", {display}},
      {"toolDisplayMode/Wireframe On Shaded", {display}},
      {"toolDisplayMode/Wireframe", {display}},
      {"toolDisplayMode/Computational Mesh", {display}},
      {"toolColorMode/Original Colors", {colors}},
      {"toolColorMode/Material Color", {colors}},
      {"toolCuttingPlane", {dialogs}},
      {"toolSelectionZoom",
       {view,
        [] {
          app->picking().SetSelectionMode(SelectionMode::Part, false);
          app->picking().SetSelection(SelectionMode::Part, {0}, 2);
          look_from_aside();
        }}},
      {"toolMeasureDistance", {[] { return QString::number(app->distance_manager()->IsActive()); }}},
      {"toolScreenshot",
       {[&] { return QString::number(QFileInfo::exists(shot + ".png")); }, {},
        [&](QWidget* modal) {
          auto* dialog = qobject_cast<QFileDialog*>(modal);
          if (!dialog) return;
          dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(shot);
          QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }}},
      {"File/Close Session", {model}},
      {"File/Load Session",
       {model, [] { app->close_session_from_menu(); },
        [](QWidget* modal) {
          auto* dialog = qobject_cast<QFileDialog*>(modal);
          if (!dialog) return;
          dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(kEntriesSession);
          QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }}},
      {"File/Open Recent/two_boxes_plate_results.qxs3",
       {model, [] { app->close_session_from_menu(); }, [](QWidget*) {}}},
      {"File/Open Recent/Clear Recent Files",
       {[] { return QString::number(app->recent_files_menu()->actions().size()); }}},
      {"Tools/Options", {dialogs}},
      {"Help/Manual", {[&] { return urls.last(); }}},
      {"Help/Online-Tutorials (for Quorlitex 2)", {[&] { return urls.last(); }}},
      {"Help/Feedback", {dialogs}},
      {"Help/Update", {dialogs}},
      {"Help/About", {dialogs}},
      {"File/Exit", {pane_text}},
  };

  // The entries as the window shows them, in the order they are clicked.
  // A menu entry is looked up when it is clicked: the recent-files menu is rebuilt by loads.
  std::vector<std::pair<QString, std::function<QAction*()>>> menu_entries;
  std::map<QString, QToolButton*> owner;
  std::vector<std::pair<QString, QToolButton*>> buttons;
  for (QToolButton* button : f().widgetIcons->findChildren<QToolButton*>()) {
    if (!button->isVisibleTo(&app->window())) continue;
    if (QMenu* menu = button->menu()) {
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible()) {
          const QString name = button->objectName() + "/" + a->text();
          menu_entries.push_back({name, [a] { return a; }});
          owner[name] = button;
        }
    } else {
      buttons.push_back({button->objectName(), button});
    }
  }
  std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& prefix) {
    Q_EMIT menu->aboutToShow();  // menus that fill themselves when opened
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      QString text = a->text();
      text.remove('&');
      if (QMenu* sub = a->menu())
        walk(sub, prefix + text + "/");
      else if (menu == app->recent_files_menu())
        menu_entries.push_back({prefix + QFileInfo(text).fileName(), [text] {
                                  for (QAction* r : app->recent_files_menu()->actions())
                                    if (r->text().remove('&') == text) return r;
                                  return static_cast<QAction*>(nullptr);
                                }});
      else
        menu_entries.push_back({prefix + text, [a] { return a; }});
    }
  };
  for (QAction* a : f().menu->actions())
    if (a->menu() && a->isVisible()) walk(a->menu(), a->menu()->title().remove('&') + "/");

  QStringList found;
  for (const auto& [name, find] : menu_entries) found << name;
  for (const auto& [name, button] : buttons) found << name;
  for (const QString& name : found) EXPECT_TRUE(rows.count(name)) << "no row for " << name.toStdString();
  for (const auto& [name, row] : rows) EXPECT_TRUE(found.contains(name)) << "not in the window: " << name.toStdString();

  // Clicks in the table's groups: tool strip first, then the menus, Exit last.
  auto run = [&](const QString& name, const std::function<void()>& click) {
    SCOPED_TRACE(name.toStdString());
    const auto row = rows.find(name);
    if (row == rows.end()) return;
    if (row->second.prepare) row->second.prepare();
    QTest::qWait(50);
    ModalAnswerer answerer(row->second.act);
    current = &answerer;
    PaneMark mark;
    const QString before = row->second.observe();
    click();
    ++clicks;
    for (int waited = 0; waited < 5000 && row->second.observe() == before; waited += 50) QTest::qWait(50);
    EXPECT_NE(row->second.observe(), before) << "nothing changed";
    EXPECT_FALSE(mark.since().contains("not available")) << mark.since().toStdString();
    current = nullptr;
    QTest::qWait(50);
    if (QWidget* modal = QApplication::activeModalWidget()) ADD_FAILURE() << "left open: " << modal->windowTitle().toStdString();
  };
  const QStringList order = {"toolSelection/Assembly", "toolSelection/Part", "toolSelection/Component",
                             "toolSelection/Surface", "toolSelection/Electric Net", "toolUndo", "toolRedo"};
  // A menu entry of a tool button is triggered as its popup does it: the action, then the
  // button's own signal.
  auto trigger = [&](const QString& name, QAction* a) {
    ASSERT_NE(a, nullptr) << name.toStdString();
    a->trigger();
    if (QToolButton* button = owner.count(name) ? owner[name] : nullptr) Q_EMIT button->triggered(a);
  };
  auto click_of = [&](const QString& name) -> std::function<void()> {
    for (const auto& [n, find] : menu_entries)
      if (n == name) return [&, name, find = find] { trigger(name, find()); };
    for (const auto& [n, b] : buttons)
      if (n == name) return [b = b] { b->click(); };
    return {};
  };
  // An exclusive entry that is already checked is first moved off by its neighbour.
  auto uncheck = [&](const QString& name) {
    if (!owner.count(name)) return;
    const QList<QAction*> actions = owner[name]->menu()->actions();
    for (int i = 0; i < actions.size(); ++i)
      if (name.endsWith("/" + actions[i]->text()) && actions[i]->isCheckable() && actions[i]->isChecked()) {
        const QString other = owner[name]->objectName() + "/" + actions[(i + 1) % actions.size()]->text();
        trigger(other, actions[(i + 1) % actions.size()]);
        QTest::qWait(50);
      }
  };
  auto run_named = [&](const QString& name) {
    const auto row = rows.find(name);
    if (row != rows.end() && row->second.disabled) {
      for (const auto& [n, find] : menu_entries)
        if (n == name) EXPECT_FALSE(find()->isEnabled()) << name.toStdString();
      ++clicks;
      return;
    }
    uncheck(name);
    if (auto click = click_of(name)) run(name, click);
  };
  for (const QString& name : order) run_named(name);
  for (const auto& [name, button] : buttons)
    if (!order.contains(name)) run_named(name);
  for (const auto& [name, find] : menu_entries)
    if (!order.contains(name) && name != "File/Exit") run_named(name);
  if (auto click = click_of("File/Exit")) run("File/Exit", click);
  EXPECT_EQ(clicks, static_cast<int>(rows.size()));
  if (app->distance_manager()->IsActive()) f().toolMeasureDistance->click();
}

// Loading a file replaces the session: the View3D controller's refresh reaches the
// virtual-net slot once; a load that fails replaces nothing.
TEST_F(WindowEntries, ReplacedSessionRefreshesTheVirtualNets) {
  int refreshes = 0;
  auto saved = app->virtual_net_refresh_slot.callback;
  app->virtual_net_refresh_slot.callback = [&] { ++refreshes; };
  ASSERT_TRUE(app->do_reset_and_import(kEntriesSession));
  const int after_load = refreshes;
  QTemporaryDir dir;
  const QString damaged = dir.filePath("damaged.qxs3");
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a session");
  }
  EXPECT_FALSE(app->do_reset_and_import(damaged));
  const int after_failure = refreshes;
  app->virtual_net_refresh_slot.callback = saved;
  EXPECT_GE(after_load, 1);
  EXPECT_EQ(after_failure, after_load);
  // The real callback marks the render data for rebuilding.
  ASSERT_NE(app->virtual_net_manager(), nullptr);
  app->virtual_net_refresh_slot.callback();
  EXPECT_TRUE(app->virtual_net_manager()->IsDirty());
}

// The controller's own tools: the transform list (emptied with the session) and the "Default
// Net Groups" dialog over the active session.
TEST_F(WindowEntries, ControllerHoldsTheSessionTools) {
  ASSERT_TRUE(app->do_reset_and_import(kEntriesSession));
  TransformListTool& transforms = app->transform_list_tool();
  EXPECT_EQ(transforms.Undo(), app->undo_manager());
  app->reset(false);
  EXPECT_TRUE(transforms.IsEmpty());
  EXPECT_FALSE(transforms.IsActive());
  EXPECT_EQ(transforms.Selected(), -1);

  NetGroupsManager& groups = app->net_groups_manager();
  EXPECT_EQ(groups.parentWidget(), &app->window());
  ASSERT_TRUE(app->do_reset_and_import(kEntriesSession));
  groups.FillGroupsModel();
  EXPECT_EQ(static_cast<std::size_t>(groups.Model()->rowCount()),
            app->session().read().current_domain().electric_nets_const().net_groups().size());
  EXPECT_FALSE(groups.isVisible());
}

}  // namespace
}  // namespace quorlitex

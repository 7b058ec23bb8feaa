#include "QuorlitexGUI/src/Standalone/GUI/qt/WindowFreeze.h"

#include <QApplication>
#include <QCoreApplication>
#include <QResizeEvent>

#include <map>
#include <set>
#include <utility>

namespace quorlitex {

WindowFreeze::WindowFreeze(const QWidget* keep) : m_keep(keep) { freeze(); }

WindowFreeze::~WindowFreeze() { thaw(); }

namespace {

// Holds back the paint requests sent to the given windows, noting the windows that asked.
class PaintHold final : public QObject {
 public:
  explicit PaintHold(std::set<const QObject*> windows) : m_windows(std::move(windows)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PaintHold() override { paint(); }
  PaintHold(const PaintHold&) = delete;
  PaintHold& operator=(const PaintHold&) = delete;

  // Paints each window that asked, all it has due, in one pass, and holds nothing more.
  void paint() {
    QCoreApplication::instance()->removeEventFilter(this);
    const std::map<const QObject*, QPointer<QWidget>> asked = std::move(m_asked);
    m_asked.clear();
    for (const auto& [key, w] : asked) {
      if (!w) continue;
      QEvent request(QEvent::UpdateRequest);
      QCoreApplication::sendEvent(w, &request);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest || m_windows.count(watched) == 0 || !watched->isWidgetType() ||
        watched->thread() != thread())
      return false;
    // A request held is sent again by paint(): until then the window asks for no other.
    m_asked[watched] = static_cast<QWidget*>(watched);
    return true;
  }

 private:
  std::set<const QObject*> m_windows;
  std::map<const QObject*, QPointer<QWidget>> m_asked;
};

}  // namespace

void WindowFreeze::freeze() {
  if (m_frozen || !QCoreApplication::instance()) return;
  m_frozen = true;
  const auto freezable = [this](const QWidget* w) { return w != m_keep && w->isVisible() && w->updatesEnabled(); };
  std::set<const QObject*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (freezable(w)) windows.insert(w);
  {
    // Work the windows have queued for themselves (layouts, a view's timers for its geometry)
    // is done now, so that none is left to run while frozen. Their paints wait for the end of
    // it: a window is painted and flushed once, not again for what a later timer made dirty.
    PaintHold hold(std::move(windows));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!freezable(w)) continue;
    // What is still due now is painted before the worker starts; the rest of the window
    // stands as painted.
    QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
    w->setUpdatesEnabled(false);
    m_windows.emplace_back(w);
    m_window_set.insert(w);
  }
  QCoreApplication::instance()->installEventFilter(this);
}

void WindowFreeze::thaw() {
  if (!m_frozen) return;
  m_frozen = false;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  const std::vector<QPointer<QWidget>> windows = std::move(m_windows);
  m_windows.clear();
  m_window_set.clear();
  const std::map<const QWidget*, QSize> resized = std::move(m_resized);
  m_resized.clear();
  // Enabling the updates repaints each window whole; a resized one lays out its size first.
  for (const QPointer<QWidget>& w : windows) {
    if (!w) continue;
    w->setUpdatesEnabled(true);
    if (const auto found = resized.find(w); found != resized.end()) {
      QResizeEvent resize(w->size(), found->second);
      QCoreApplication::sendEvent(w, &resize);
    }
  }
  const std::map<const QObject*, QPointer<QWidget>> held = std::move(m_held);
  m_held.clear();
  for (const auto& [key, w] : held)
    if (w) QCoreApplication::postEvent(w, new QEvent(QEvent::LayoutRequest));
}

bool WindowFreeze::in_frozen_window(const QWidget& widget) const {
  return m_window_set.count(widget.window()) != 0;
}

bool WindowFreeze::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::LayoutRequest && type != QEvent::Resize) || !watched->isWidgetType() ||
      watched->thread() != thread())
    return QObject::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  if (type == QEvent::Resize) {
    // Only a frozen window's own: its children are resized by its layout, which is held.
    if (m_window_set.count(widget) == 0) return QObject::eventFilter(watched, event);
    m_resized.emplace(widget, static_cast<QResizeEvent*>(event)->oldSize());
    return true;
  }
  if (!in_frozen_window(*widget)) return QObject::eventFilter(watched, event);
  m_held[watched] = widget;
  return true;
}

}  // namespace quorlitex

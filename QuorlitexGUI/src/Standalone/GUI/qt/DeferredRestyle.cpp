#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"

#include <QCoreApplication>
#include <QThread>

namespace quorlitex {

namespace {
bool is_restyle(QEvent::Type type) {
  return type == QEvent::StyleChange || type == QEvent::FontChange || type == QEvent::PaletteChange;
}
}  // namespace

DeferredRestyle::DeferredRestyle() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

DeferredRestyle::~DeferredRestyle() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  const std::vector<Held> held = std::move(m_held);
  m_index.clear();
  for (const Held& h : held) {
    if (!h.widget) continue;
    QEvent event(h.type);
    QCoreApplication::sendEvent(h.widget, &event);
  }
}

bool DeferredRestyle::eventFilter(QObject* watched, QEvent* event) {
  if (!is_restyle(event->type()) || !watched->isWidgetType() || watched->thread() != thread())
    return QObject::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  const auto key = std::make_pair(static_cast<const QObject*>(watched), static_cast<int>(event->type()));
  const auto found = m_index.find(key);
  if (found != m_index.end() && m_held[found->second].widget == widget) return true;
  if (found != m_index.end()) {
    // The widget held before at this address has gone: this is a new one, sent after the rest.
    m_held[found->second].widget = nullptr;
  }
  m_index[key] = m_held.size();
  m_held.push_back({widget, event->type()});
  return true;
}

}  // namespace quorlitex

#include "QuorlitexGUI/src/Standalone/GUI/widget/SleepWatcher.h"

#include <QDBusConnection>

#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"

namespace quorlitex {

SleepWatcher::SleepWatcher(Widget& widget) : QObject(nullptr), widget(widget) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  listening = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                          SLOT(PrepareForSleep(bool)));
}

void SleepWatcher::PrepareForSleep(bool sleeping) {
  widget.SetGLState(sleeping ? Widget::GLState::ReleaseRequested
                             : Widget::GLState::RestoreRequested);
  widget.update();
}

}  // namespace quorlitex

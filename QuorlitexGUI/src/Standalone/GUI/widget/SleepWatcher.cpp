/*
 * Subscribes to logind's sleep signal on the system bus and passes its flag on to the handler
 * given at construction.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/SleepWatcher.h"

#include <QDBusConnection>
#include <utility>

namespace quorlitex {

SleepWatcher::SleepWatcher(Handler handler) : QObject(nullptr), handler(std::move(handler)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  // The string-based connect finds the slot by its signature, which has to fit the signal's
  // boolean argument.
  listening = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                          SLOT(PrepareForSleep(bool)));
}

void SleepWatcher::PrepareForSleep(bool sleeping) {
  if (handler) handler(sleeping);
}

}  // namespace quorlitex

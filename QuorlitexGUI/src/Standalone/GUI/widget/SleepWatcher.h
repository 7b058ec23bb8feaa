#pragma once
// Turns the system's suspend and resume (logind's PrepareForSleep signal on the system bus)
// into release and rebuild requests of the 3D view's OpenGL resources.

#include <QObject>

namespace quorlitex {

class Widget;

class SleepWatcher : public QObject {
  Q_OBJECT

 public:
  // Listens only when a system bus is reachable; otherwise it does nothing.
  explicit SleepWatcher(Widget& widget);
  bool IsListening() const { return listening; }

 public Q_SLOTS:
  // true: the system is about to sleep; false: it has woken up.
  void PrepareForSleep(bool sleeping);

 private:
  Widget& widget;
  bool listening = false;
};

}  // namespace quorlitex

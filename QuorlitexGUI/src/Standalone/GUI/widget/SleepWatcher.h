#pragma once
// Turns the system's suspend and resume (logind's PrepareForSleep signal on the system bus)
// into release and rebuild requests of the 3D view's OpenGL resources.

#include <QObject>
#include <functional>

namespace quorlitex {

class SleepWatcher : public QObject {
  Q_OBJECT

 public:
  // Called with true before the system sleeps and with false after it has woken up.
  using Handler = std::function<void(bool sleeping)>;

  // Listens only when a system bus is reachable; otherwise it does nothing.
  explicit SleepWatcher(Handler handler);
  bool IsListening() const { return listening; }

 public Q_SLOTS:
  // true: the system is about to sleep; false: it has woken up.
  void PrepareForSleep(bool sleeping);

 private:
  Handler handler;
  bool listening = false;
};

}  // namespace quorlitex

#pragma once
// The program's application object: an exception leaving an event handler is logged and
// shown, and the event loop goes on.

#include <QApplication>

namespace quorlitex {

class GuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quorlitex

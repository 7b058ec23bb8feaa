/*
 * Detects listener calls and session uses on the wrong thread and reports them. Watched signals
 * arrive through check, which lets GUI-thread calls pass; the session's access hook goes straight
 * to report. The record can be touched from several threads, so a mutex guards it.
 */
#include "QuorlitexGUI/src/Standalone/GUI/common/GuiThreadCheck.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

GuiThreadCheck& GuiThreadCheck::instance() {
  static GuiThreadCheck check;
  return check;
}

bool GuiThreadCheck::on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void GuiThreadCheck::check(const std::string& name) {
  if (on_gui_thread()) return;
  report("the listeners of " + name + " called on a worker thread");
}

void GuiThreadCheck::report(const std::string& name) {
  bool first = false;
  {
    // The lock ends before logging, so a logger that leads back into report does not deadlock on
    // this non-recursive mutex.
    std::lock_guard lock(mutex);
    // Each kind once: a fault repeated on every frame does not grow the record.
    first = std::find(record.begin(), record.end(), name) == record.end();
    if (first) record.push_back(name);
  }
  // Developers' words: a warning in test runs, the trail file's debug lines otherwise.
  const bool testing = std::getenv("QUORLITEX_TESTING") != nullptr;
  if (KestUtil::Logger* log = KestUtil::get_logger(); log && first) {
    const std::wstring text = L"Thread fault: " + KestUtil::utf8_to_wide(name) + L".";
    if (testing)
      log->log_warning(L"Quorlitex", text);
    else
      log->log_debug(L"Quorlitex", text, true);
  }
  // Does not depend on `first`: in test runs a repeated fault stops the process too.
  if (abort_on_violation && testing) std::abort();
}

void GuiThreadCheck::guard_session(QuorlitexCore::ActiveSession& active) {
  // The delivery is queued to the application object's thread and runs once its event loop reaches
  // it; with no application object it is dropped.
  active.keep_listeners_on_this_thread([](std::function<void()> deliver) {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
  });
  QuorlitexCore::ActiveSession::set_access_hook([](const char* what) {
    instance().report(std::string("the session's ") + what + " on another thread while a worker held it");
  });
}

std::vector<std::string> GuiThreadCheck::violations() const {
  // Hands out a copy, so the caller can read it without the lock.
  std::lock_guard lock(mutex);
  return record;
}

void GuiThreadCheck::clear() {
  std::lock_guard lock(mutex);
  record.clear();
}

}  // namespace quorlitex

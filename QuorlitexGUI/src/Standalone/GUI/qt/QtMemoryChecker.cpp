/*
 * Keeps a set of registered Qt objects that shrinks as they emit destroyed, and logs what remains
 * in it when the checker itself ends. The connections hang on context, whose life bounds theirs.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"

#include <QObject>
#include <QString>

#include <string>

#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

const std::wstring channel = L"QtMemoryCheck";

std::wstring class_name(const QObject* object) {
  return KestUtil::from_qstring(QString::fromLatin1(object->metaObject()->className()));
}

}  // namespace

QtMemoryCheckerDebug::QtMemoryCheckerDebug() : context(std::make_unique<QObject>()) {}

QtMemoryCheckerDebug::~QtMemoryCheckerDebug() {
  // Cuts the connections first, so that no removal changes the set while it is reported.
  context.reset();
  KestUtil::Logger* log = KestUtil::get_logger();
  if (alive.empty()) {
    log->log_info(channel, L"Memory validation OK");
    return;
  }
  log->log_info(channel, L"Memory validation failed: " + std::to_wstring(alive.size()) +
                             L" leaks detected!");
  for (QObject* object : alive) log->log_info(channel, L"\t" + class_name(object));
}

void QtMemoryCheckerDebug::register_object(QObject* object) {
  if (!object) return;
  // A direct connection removes the pointer during the object's destruction, before its address
  // can be used again.
  QObject::connect(
      object, &QObject::destroyed, context.get(), [this, object] { remove(object); },
      Qt::DirectConnection);
  alive.insert(object);
}

void QtMemoryCheckerDebug::remove(QObject* object) {
  if (alive.erase(object) == 0) {
    KestUtil::get_logger()->log_info(channel, L"Failed to remove object: " + class_name(object));
  }
}

}  // namespace quorlitex

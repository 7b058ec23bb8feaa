#pragma once
// Bookkeeping of the Qt objects the widget factory creates: the debug checker reports at its
// destruction whether every registered object has been destroyed.

#include <memory>
#include <set>

class QObject;
class QLayoutItem;

namespace quorlitex {

class QtMemoryChecker {
 public:
  virtual ~QtMemoryChecker() = default;
  virtual void register_object(QObject* object) = 0;
  virtual void register_layout_item(QLayoutItem* item) = 0;
};

// Logs on channel "QtMemoryCheck" (severity Info) when destroyed: "Memory validation OK", or
// the number of objects still alive followed by one line per object with its class name.
class QtMemoryCheckerDebug final : public QtMemoryChecker {
 public:
  QtMemoryCheckerDebug();
  QtMemoryCheckerDebug(const QtMemoryCheckerDebug&) = delete;
  QtMemoryCheckerDebug& operator=(const QtMemoryCheckerDebug&) = delete;
  ~QtMemoryCheckerDebug() override;

  void register_object(QObject* object) override;
  void register_layout_item(QLayoutItem*) override {}

  std::size_t alive_count() const { return alive.size(); }

 private:
  void remove(QObject* object);

  std::set<QObject*> alive;
  // Context of the removal connections: objects that outlive the checker no longer reach it.
  std::unique_ptr<QObject> context;
};

}  // namespace quorlitex

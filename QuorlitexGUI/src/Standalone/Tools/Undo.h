#pragma once
// Undo and redo of the user's edits: operations, histories, unions and the manager.

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "foundation/events/ScopeGuard.h"

namespace quorlitex {

class UndoOperation {
 public:
  virtual ~UndoOperation() = default;
  virtual void undo() = 0;
  virtual void redo() = 0;
};

class UndoUnion;

class UndoHistory {
 public:
  UndoHistory() = default;
  UndoHistory(const UndoHistory&) = delete;
  UndoHistory& operator=(const UndoHistory&) = delete;
  ~UndoHistory();

  // Into the open union if there is one; otherwise onto the undo stack, dropping every redo step.
  void Push(std::unique_ptr<UndoOperation> operation);
  void Undo();
  void Redo();
  bool IsUndoEmpty() const { return undo_stack.empty(); }
  bool IsRedoEmpty() const { return redo_stack.empty(); }
  void Clear();
  // Drops the most recent occurrence of the operation on the undo stack.
  void Remove(const UndoOperation* operation);

  // Opens a union of type T made from f; the guard closes it and then calls on_end.
  template <class T, class F>
  std::pair<T*, KestUtil::ScopeGuard> StartUnion(std::function<void()> on_end, F&& f);

  std::size_t UndoSize() const { return undo_stack.size(); }
  std::size_t RedoSize() const { return redo_stack.size(); }
  const UndoOperation* UndoAt(std::size_t i) const { return undo_stack[i].get(); }

 private:
  static void drain(std::deque<std::unique_ptr<UndoOperation>>& stack) {
    while (!stack.empty()) stack.pop_back();
  }

  UndoUnion* active_union = nullptr;
  std::deque<std::unique_ptr<UndoOperation>> undo_stack;
  std::deque<std::unique_ptr<UndoOperation>> redo_stack;
};

// One undo step of any number of grouped operations.
class UndoUnion : public UndoOperation {
 public:
  ~UndoUnion() override = default;
  void undo() override;
  void redo() override;
  virtual void on_undo_redo(bool redone) {}

  UndoHistory& History() { return history; }

 private:
  UndoHistory history;
};

template <class T, class F>
std::pair<T*, KestUtil::ScopeGuard> UndoHistory::StartUnion(std::function<void()> on_end, F&& f) {
  if (active_union) throw std::runtime_error("UndoHistory: union already started");
  auto owned = std::make_unique<T>(std::forward<F>(f));
  T* made = owned.get();
  Push(std::move(owned));
  active_union = made;
  return {made, KestUtil::ScopeGuard([this, on_end = std::move(on_end)] {
            active_union = nullptr;
            on_end();
          })};
}

class UndoManager {
 public:
  explicit UndoManager(std::function<void(bool, bool)> notifier);
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  UndoHistory& GetHistory() { return local_mode ? local_history : main_history; }

  template <class T, class... Args>
  T* Add(Args&&... args) {
    if (blocked) return nullptr;
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* made = owned.get();
    GetHistory().Push(std::move(owned));
    Notify();
    return made;
  }

  template <class T, class F>
  std::pair<T*, KestUtil::ScopeGuard> StartUnion(F&& f) {
    if (blocked) return {nullptr, KestUtil::ScopeGuard(nullptr)};
    return GetHistory().template StartUnion<T>([this] { Notify(); }, std::forward<F>(f));
  }

  // Both record nothing while they run. An error of the operation leaves the manager
  // unblocked and notified, then reaches the caller.
  void Undo();
  void Redo();
  void Remove(const UndoOperation* operation);
  void Commit() { Notify(); }
  void Clear();
  void SetBlocked(bool value);
  bool IsBlocked() const { return blocked; }
  void BeginLocalHistory();
  void EndLocalHistory();
  void Notify();

 private:
  void run_blocked(void (UndoHistory::*step)());

  UndoHistory main_history;
  UndoHistory local_history;
  std::function<void(bool, bool)> notifier;
  bool blocked = false;
  bool local_mode = false;
};

}  // namespace quorlitex

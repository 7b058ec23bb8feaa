#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"

namespace quorlitex {

UndoHistory::~UndoHistory() {
  drain(redo_stack);
  drain(undo_stack);
}

void UndoHistory::Push(std::unique_ptr<UndoOperation> operation) {
  if (active_union) {
    active_union->History().Push(std::move(operation));
    return;
  }
  undo_stack.push_back(std::move(operation));
  drain(redo_stack);
}

void UndoHistory::Undo() {
  if (undo_stack.empty()) throw std::runtime_error("UndoHistory: undo not available");
  undo_stack.back()->undo();
  redo_stack.push_back(std::move(undo_stack.back()));
  undo_stack.pop_back();
}

void UndoHistory::Redo() {
  if (redo_stack.empty()) throw std::runtime_error("UndoHistory: redo not available");
  redo_stack.back()->redo();
  undo_stack.push_back(std::move(redo_stack.back()));
  redo_stack.pop_back();
}

void UndoHistory::Clear() {
  drain(undo_stack);
  drain(redo_stack);
}

void UndoHistory::Remove(const UndoOperation* operation) {
  for (auto it = undo_stack.rbegin(); it != undo_stack.rend(); ++it) {
    if (it->get() == operation) {
      undo_stack.erase(std::next(it).base());
      return;
    }
  }
}

void UndoUnion::undo() {
  while (!history.IsUndoEmpty()) history.Undo();
  on_undo_redo(false);
}

void UndoUnion::redo() {
  while (!history.IsRedoEmpty()) history.Redo();
  on_undo_redo(true);
}

UndoManager::UndoManager(std::function<void(bool, bool)> notifier)
    : notifier(std::move(notifier)) {
  Notify();
}

void UndoManager::run_blocked(void (UndoHistory::*step)()) {
  if (blocked) return;
  blocked = true;
  try {
    KestUtil::ScopeGuard unblock([this] { blocked = false; });
    (GetHistory().*step)();
  } catch (...) {
    Notify();
    throw;
  }
  Notify();
}

void UndoManager::Undo() { run_blocked(&UndoHistory::Undo); }
void UndoManager::Redo() { run_blocked(&UndoHistory::Redo); }

void UndoManager::Remove(const UndoOperation* operation) {
  GetHistory().Remove(operation);
  Notify();
}

void UndoManager::Clear() {
  GetHistory().Clear();
  Notify();
}

void UndoManager::SetBlocked(bool value) {
  blocked = value;
  Notify();
}

void UndoManager::BeginLocalHistory() {
  local_mode = true;
  Notify();
}

void UndoManager::EndLocalHistory() {
  local_mode = false;
  local_history.Clear();
  Notify();
}

void UndoManager::Notify() {
  const UndoHistory& h = GetHistory();
  notifier(!blocked && !h.IsUndoEmpty(), !blocked && !h.IsRedoEmpty());
}

}  // namespace quorlitex

#pragma once
// The list of transform records of the positioning tools: an active flag, the selected record
// and the records, with a share of the undo manager. Other parts only ask whether it is empty.

#include <memory>
#include <vector>

#include "foundation/math/Matrix.h"

namespace quorlitex {

class UndoManager;

class TransformListTool {
 public:
  explicit TransformListTool(std::shared_ptr<UndoManager> undo) : undo(std::move(undo)) {}

  // The list emptied, the flag cleared, no record selected.
  void Reset() {
    records.clear();
    active = false;
    selected = -1;
  }
  bool IsEmpty() const { return records.empty(); }
  bool IsActive() const { return active; }
  int Selected() const { return selected; }
  const std::shared_ptr<UndoManager>& Undo() const { return undo; }

 private:
  std::shared_ptr<UndoManager> undo;
  bool active = false;
  int selected = -1;
  std::vector<KestMath::Matrix4x4> records;
};

}  // namespace quorlitex

#pragma once
// Cancel flag of a long geometry operation: the calling operation's flag, set by another
// thread; null means the operation cannot be cancelled. Read only at fixed check points.

#include <atomic>

namespace KestGeometry {

using CancelFlag = const std::atomic<bool>*;

inline bool is_cancelled(CancelFlag flag) {
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace KestGeometry

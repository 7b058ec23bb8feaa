#pragma once
// The retry of a part's final build after a failure that demoted a cylinder.

#include <cstddef>

#include "KestGeometry/src/Core/CancelFlag.h"

namespace KestGeometry {

// Runs `build`; while it answers 30101 or 30310, runs `restore` and `build` again, at most
// `attempts` builds in all and none once `cancel` is set. The last answer.
template <class Build, class Restore>
int retry_compact_build(Build&& build, Restore&& restore, std::size_t attempts, CancelFlag cancel) {
  int r = build();
  for (std::size_t done = 1; (r == 30101 || r == 30310) && done < attempts; ++done) {
    if (is_cancelled(cancel)) break;
    restore();
    r = build();
  }
  return r;
}

}  // namespace KestGeometry

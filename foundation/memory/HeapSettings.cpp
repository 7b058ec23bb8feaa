#include "foundation/memory/HeapSettings.h"

#include <malloc.h>

namespace KestUtil {

void keep_freed_memory_for_reuse() {
  // Setting either turns off glibc's own adjustment, which would give back all but 64 MiB.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace KestUtil

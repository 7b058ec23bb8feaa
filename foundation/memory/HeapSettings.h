#pragma once

namespace KestUtil {

// Keeps the memory a large job gave back for the next one: blocks below 32 MiB come from the
// heap, and up to 1 GiB freed at its top stays with the process instead of going back to the
// system (the next load then finds its pages made). Every thread keeps a heap arena of its
// own, so parallel loops do not queue on one heap lock. Called first in main, before any
// thread starts.
void keep_freed_memory_for_reuse();

}  // namespace KestUtil

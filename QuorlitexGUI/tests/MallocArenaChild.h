#pragma once
// The child run of the malloc arena test, started with QUORLITEX_ARENA_CHILD set: "startup"
// makes the start-up's heap settings first, "default" none. A thread then allocates while the
// main thread holds the blocks; the child prints the number of malloc heaps in use ("heaps
// N"). "keep" and "give_back" free 96 MiB of blocks with and without
// keep_freed_memory_for_reuse and print whether the heap still holds them.
namespace quorlitex {
int run_malloc_arena_child(const char* mode);
}

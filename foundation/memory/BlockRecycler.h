#pragma once
// Large blocks of element storage kept for reuse. A thread's malloc arena hands a heap that
// has become entirely free back to the system, so the next large job on a new thread (every
// load runs on a worker of its own) touches fresh pages again, one fault per 4 KiB. Blocks of
// at least kRecycledBlockBytes given back here are kept, up to kKeptBlockBytes in all (the
// blocks kept longest make room for newer ones), and handed out again for a request of the
// same size, whichever thread asks.
//
// The blocks come from operator new and are returned there past the limit, so heap counters
// see a kept block as still in use. Under a sanitizer every block goes straight to operator
// new and delete.

#include <cstddef>

namespace KestUtil {

inline constexpr std::size_t kRecycledBlockBytes = std::size_t{64} << 10;
inline constexpr std::size_t kKeptBlockBytes = std::size_t{1} << 30;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kBlocksKept = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kBlocksKept = false;
#else
inline constexpr bool kBlocksKept = true;
#endif
#else
inline constexpr bool kBlocksKept = true;
#endif

// A block of `bytes` (at least kRecycledBlockBytes), aligned for any type of fundamental
// alignment: a kept one of that size, else a new one (large pages advised from 8 MiB on).
// Throws std::bad_alloc.
void* take_large_block(std::size_t bytes);

// Gives back a block from take_large_block with the same size. It is kept unless it alone
// exceeds the limit; the blocks kept longest go back to operator delete to make room.
void give_back_large_block(void* block, std::size_t bytes) noexcept;

// Bytes kept for reuse now.
std::size_t kept_large_block_bytes() noexcept;

// Returns every kept block to operator delete.
void release_kept_large_blocks() noexcept;

}  // namespace KestUtil

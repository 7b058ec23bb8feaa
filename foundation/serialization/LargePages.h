#pragma once
// Large buffers that are filled once: backing them with 2 MiB pages makes the kernel take
// one page fault per 2 MiB instead of one per 4 KiB.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace KestUtil {

// Buffers from this size on are worth the advice.
inline constexpr std::size_t kLargePageAdviceBytes = std::size_t{8} << 20;

// Size of one large page.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Advises huge pages for the whole 2 MiB pages inside [p, p + n), for buffers of at least
// `min_bytes`; a hint that may be ignored.
inline void advise_large_pages(const void* p, std::size_t n,
                               std::size_t min_bytes = kLargePageAdviceBytes) {
  constexpr std::uintptr_t kHuge = kLargePageBytes;
  if (p == nullptr || n < min_bytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace KestUtil

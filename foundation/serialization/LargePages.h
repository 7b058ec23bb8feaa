#pragma once
// Large buffers that are filled once: backing them with 2 MiB pages makes the kernel take
// one page fault per 2 MiB instead of one per 4 KiB.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace KestUtil {

// Buffers from this size on are worth the advice.
inline constexpr std::size_t kLargePageAdviceBytes = std::size_t{8} << 20;

// Advises huge pages for the whole 2 MiB pages inside [p, p + n); a hint that may be ignored.
inline void advise_large_pages(const void* p, std::size_t n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (p == nullptr || n < kLargePageAdviceBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace KestUtil

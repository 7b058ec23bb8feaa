#pragma once
// Storage for the nodes of node-based containers that a pass on a new thread fills and
// empties again each time (the cylinder frames of a part's preparation, one per cylinder
// surface). Nodes are cut from blocks of the block store and go to a free list of their size
// when given back, whichever thread gives them, so that the next run reuses mapped memory
// instead of touching fresh heap pages. The blocks stay with the process: a pool holds as
// many nodes as were ever alive at once. Under a sanitizer every node goes to the standard
// allocator.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>

#include "foundation/memory/BlockRecycler.h"

namespace KestUtil {

namespace detail {

// Nodes of `Bytes` bytes aligned to `Align`, for the whole process.
template <std::size_t Bytes, std::size_t Align>
class NodePool {
 public:
  // Never destroyed: containers may give nodes back while the program ends.
  static NodePool& instance() {
    static NodePool* const pool = new NodePool;
    return *pool;
  }

  void* take() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free != nullptr) {
      Free* node = m_free;
      m_free = node->next;
      return node;
    }
    if (m_left == 0) {
      m_next = static_cast<char*>(take_large_block(kBlockBytes));
      m_left = kBlockBytes / kSlot;
    }
    void* node = m_next;
    m_next += kSlot;
    --m_left;
    return node;
  }
  void give(void* node) noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Free* free = static_cast<Free*>(node);
    free->next = m_free;
    m_free = free;
  }

 private:
  struct Free {
    Free* next;
  };
  static constexpr std::size_t kSlot = (std::max(Bytes, sizeof(Free)) + Align - 1) / Align * Align;
  static constexpr std::size_t kBlockBytes = 4 * kRecycledBlockBytes;

  std::mutex m_mutex;
  Free* m_free = nullptr;
  char* m_next = nullptr;
  std::size_t m_left = 0;
};

}  // namespace detail

// Single elements (container nodes) from the pool of their size; arrays from the standard
// allocator.
template <class T>
class PooledNodeAllocator {
 public:
  using value_type = T;

  PooledNodeAllocator() noexcept = default;
  template <class U>
  PooledNodeAllocator(const PooledNodeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (pooled(n)) return static_cast<T*>(Pool::instance().take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (pooled(n))
      Pool::instance().give(p);
    else
      std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  friend bool operator==(const PooledNodeAllocator&, const PooledNodeAllocator<U>&) noexcept {
    return true;
  }

 private:
  using Pool = detail::NodePool<sizeof(T), alignof(T)>;
  static constexpr bool pooled(std::size_t n) noexcept {
    return kBlocksKept && n == 1 && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
           sizeof(T) <= kRecycledBlockBytes / 64;
  }
};

}  // namespace KestUtil

#include "foundation/memory/BlockRecycler.h"

#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <new>

#include "foundation/serialization/LargePages.h"

namespace KestUtil {

namespace {

struct KeptBlocks {
  using Order = std::list<std::pair<std::size_t, void*>>;  // size and block, oldest first
  std::mutex lock;
  Order order;
  std::multimap<std::size_t, Order::iterator> by_size;
  std::size_t bytes = 0;
};

// Never destroyed: blocks are given back by destructors of statics of any order.
KeptBlocks& kept() {
  static KeptBlocks* const instance = new KeptBlocks;
  return *instance;
}

}  // namespace

void* take_large_block(std::size_t bytes) {
  if constexpr (kBlocksKept) {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    const auto [first, last] = k.by_size.equal_range(bytes);
    if (first != last) {
      // The one given back last: its pages are the likeliest to be in the caches.
      const auto at = std::prev(last);
      void* block = at->second->second;
      k.order.erase(at->second);
      k.by_size.erase(at);
      k.bytes -= bytes;
      return block;
    }
  }
  void* block = ::operator new(bytes);
  advise_large_pages(block, bytes);
  return block;
}

void give_back_large_block(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if constexpr (kBlocksKept) {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    if (bytes <= kKeptBlockBytes) {
      // The blocks kept longest make room: a job's blocks are most often asked for again by
      // the next job of its kind.
      while (k.bytes + bytes > kKeptBlockBytes) {
        const auto [size, oldest] = k.order.front();
        // Blocks of one size sit in by_size in the order they were given back.
        k.by_size.erase(k.by_size.lower_bound(size));
        k.order.pop_front();
        k.bytes -= size;
        ::operator delete(oldest);
      }
      try {
        const auto at = k.order.emplace(k.order.end(), bytes, block);
        try {
          k.by_size.emplace(bytes, at);
        } catch (...) {
          k.order.erase(at);
          throw;
        }
        k.bytes += bytes;
        return;
      } catch (...) {
        // No room for the entry: the block goes back to the heap.
      }
    }
  }
  ::operator delete(block);
}

std::size_t kept_large_block_bytes() noexcept {
  KeptBlocks& k = kept();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.bytes;
}

void release_kept_large_blocks() noexcept {
  KeptBlocks::Order blocks;
  {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    blocks.swap(k.order);
    k.by_size.clear();
    k.bytes = 0;
  }
  for (const auto& entry : blocks) ::operator delete(entry.second);
}

}  // namespace KestUtil

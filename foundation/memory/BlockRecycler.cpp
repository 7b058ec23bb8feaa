#include "foundation/memory/BlockRecycler.h"

#include <map>
#include <mutex>
#include <new>

#include "foundation/serialization/LargePages.h"

namespace KestUtil {

namespace {

struct KeptBlocks {
  std::mutex lock;
  std::multimap<std::size_t, void*> blocks;  // by size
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
    if (auto it = k.blocks.find(bytes); it != k.blocks.end()) {
      void* block = it->second;
      k.blocks.erase(it);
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
    if (k.bytes + bytes <= kKeptBlockBytes) {
      try {
        k.blocks.emplace(bytes, block);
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
  std::multimap<std::size_t, void*> blocks;
  {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    blocks.swap(k.blocks);
    k.bytes = 0;
  }
  for (const auto& entry : blocks) ::operator delete(entry.second);
}

}  // namespace KestUtil

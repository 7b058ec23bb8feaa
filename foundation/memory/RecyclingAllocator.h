#pragma once
// An allocator for the large scratch arrays of passes that run on a new thread each time (every
// load runs on a worker of its own): allocations of at least kRecycledBlockBytes come from the
// block store (BlockRecycler.h) and go back to it, so that the next run finds memory that is
// already mapped whichever thread it runs on. Smaller ones go to the standard allocator.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/memory/BlockRecycler.h"

namespace KestUtil {

template <class T>
class RecyclingAllocator {
 public:
  using value_type = T;

  RecyclingAllocator() noexcept = default;
  template <class U>
  RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>()))
      throw std::bad_array_new_length();
    if (recycled(n)) return static_cast<T*>(take_large_block(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (recycled(n))
      give_back_large_block(p, n * sizeof(T));
    else
      std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  friend bool operator==(const RecyclingAllocator&, const RecyclingAllocator<U>&) noexcept {
    return true;
  }

 private:
  static constexpr bool recycled(std::size_t n) noexcept {
    return alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ && n * sizeof(T) >= kRecycledBlockBytes;
  }
};

// A vector whose large storage is kept for reuse.
template <class T>
using RecycledVector = std::vector<T, RecyclingAllocator<T>>;

// The same allocator, except that an element made without a value is default-initialised:
// growing a vector of arithmetic values (resize) then writes nothing, for storage that is
// filled whole right after, possibly from several threads at once.
template <class T>
class UnclearedRecyclingAllocator : public RecyclingAllocator<T> {
 public:
  UnclearedRecyclingAllocator() noexcept = default;
  template <class U>
  UnclearedRecyclingAllocator(const UnclearedRecyclingAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// True for an allocator whose vectors grow without clearing the new elements.
template <class Alloc>
struct LeavesNewElementsUncleared : std::false_type {};
template <class T>
struct LeavesNewElementsUncleared<UnclearedRecyclingAllocator<T>> : std::true_type {};

// A recycled vector whose growth leaves arithmetic elements as they are: every element made
// by resize() is to be written before it is read.
template <class T>
using UnclearedRecycledVector = std::vector<T, UnclearedRecyclingAllocator<T>>;

}  // namespace KestUtil

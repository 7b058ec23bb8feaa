#pragma once
// Storage that a finished computation hands on to the next one. Every computation of the
// clearance engine runs on threads of its own, new ones each time, and what they free goes
// back to heaps that are trimmed: a table built afresh touches fresh pages, each a page fault,
// often while other threads wait for it. Tables kept here keep their pages.

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace KestElectrics {

template <class T>
class SpareStorage {
 public:
  // A kept object, else a new one.
  T take() {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_kept.empty()) return T{};
    T t = std::move(m_kept.back());
    m_kept.pop_back();
    return t;
  }
  // Keeps `t` (emptied by the caller) unless enough are kept already.
  void give(T t) {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_kept.size() < kKept) m_kept.push_back(std::move(t));
  }

 private:
  // Enough for the threads of a computation or two at once.
  static constexpr std::size_t kKept = 8;
  std::mutex m_lock;
  std::vector<T> m_kept;
};

}  // namespace KestElectrics

#pragma once
// A buffer that a pass keeps from call to call, one per thread: a part can have thousands of
// small cylinder surfaces, and the passes run once per surface. The pass owns a
// `static thread_local` vector and wraps it for the length of one call; what a large surface
// made it grow to is given back at the end of that call.

#include <cstddef>
#include <vector>

namespace KestGeometry {

template <class T>
class ReusedBuffer {
 public:
  static constexpr std::size_t kKeptCapacity = 4096;

  // Empties `kept` for the call.
  explicit ReusedBuffer(std::vector<T>& kept) : m_kept(kept) { m_kept.clear(); }
  ~ReusedBuffer() {
    if (m_kept.capacity() > kKeptCapacity) std::vector<T>().swap(m_kept);
  }
  ReusedBuffer(const ReusedBuffer&) = delete;
  ReusedBuffer& operator=(const ReusedBuffer&) = delete;

  std::vector<T>& operator*() { return m_kept; }

 private:
  std::vector<T>& m_kept;
};

}  // namespace KestGeometry

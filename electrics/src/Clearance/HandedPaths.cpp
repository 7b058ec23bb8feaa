/*
 * One mutex guards the pending batches and both flags, and take() swaps the whole list out, so the
 * reader works on its batches without holding the lock.
 */
#include "electrics/src/Clearance/HandedPaths.h"

namespace KestElectrics {

void HandedPaths::add(std::uint64_t place, std::vector<ContextPath>&& paths) {
  if (paths.empty()) return;
  const std::lock_guard<std::mutex> guard(m_lock);
  if (!m_reading) return;
  m_pending.push_back({place, std::move(paths)});
}

void HandedPaths::close() {
  {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
  }
  m_closed_signal.notify_all();
}

void HandedPaths::stop_reading() {
  const std::lock_guard<std::mutex> guard(m_lock);
  m_reading = false;
  // Swapping with a temporary also frees the storage, which clear() would keep.
  std::vector<HandedBatch>().swap(m_pending);
}

bool HandedPaths::closed() {
  const std::lock_guard<std::mutex> guard(m_lock);
  return m_closed;
}

bool HandedPaths::take(std::vector<HandedBatch>& out) {
  out.clear();
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_pending.empty() && !m_closed) m_closed_signal.wait_for(lock, kLook);
  // Batches still pending at close() are handed out before false is returned.
  if (m_pending.empty()) return false;
  out.swap(m_pending);
  return true;
}

}  // namespace KestElectrics

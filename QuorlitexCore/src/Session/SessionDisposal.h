#pragma once
// A session that is no longer shown, freed on helper threads so that closing a large session
// does not hold up the thread that closed it. The element lists of its meshes go first; a load
// waits for them (wait_for_storage) before it reads, so that it takes that storage
// again instead of fresh pages, while the rest (surface face sets, the ray scene, the results)
// is freed beside the load.

#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace QuorlitexCore {

class Session;

class SessionDisposal {
 public:
  SessionDisposal() = default;
  SessionDisposal(const SessionDisposal&) = delete;
  SessionDisposal& operator=(const SessionDisposal&) = delete;
  // Waits until every session handed over is gone.
  ~SessionDisposal();

  // Takes the session and returns at once; null is ignored. A session of few elements (all
  // meshes together under 32,768 half-edges, faces and vertices) is freed here, as is one for
  // which no helper is found: freeing never fails the caller.
  void dispose(std::unique_ptr<Session> session) noexcept;
  // Returns once the element lists of every session handed over so far are freed.
  void wait_for_storage();
  // Returns once every session handed over so far is gone.
  void wait();

 private:
  std::mutex m_mutex;
  std::vector<std::shared_future<void>> m_storage;
  std::vector<std::shared_future<void>> m_whole;
};

}  // namespace QuorlitexCore

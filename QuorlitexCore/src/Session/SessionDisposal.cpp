#include "QuorlitexCore/src/Session/SessionDisposal.h"

#include <chrono>
#include <exception>
#include <utility>

#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/threads/HelperThreads.h"

namespace QuorlitexCore {

namespace {

// Frees a list's elements and storage; the list stays valid and empty.
template <class List>
void free_list(List& list) noexcept {
  List().swap(list);
}

template <class T>
void free_list(KestUtil::BlockDeque<T>& list) noexcept {
  list.clear();
  list.shrink_to_fit();
}

// The element lists of the combined mesh and of every part mesh, half-edges first (the most).
void free_element_lists(KestGeometry::KestMesh& mesh) noexcept {
  for (KestGeometry::KestPart& part : mesh.m_parts) {
    free_list(part.mesh.m_halfedges);
    free_list(part.mesh.m_faces);
    free_list(part.mesh.m_vertices);
  }
  free_list(mesh.m_halfedges);
  free_list(mesh.m_faces);
  free_list(mesh.m_vertices);
}

// Element count from which a session is freed on a helper: a smaller one goes faster than it
// could be handed over.
constexpr std::size_t kElementsFreedBeside = 1u << 15;

std::size_t element_count(const KestGeometry::KestMesh& mesh) {
  std::size_t n = mesh.m_halfedges.size() + mesh.m_faces.size() + mesh.m_vertices.size();
  for (const KestGeometry::KestPart& part : mesh.m_parts)
    n += part.mesh.m_halfedges.size() + part.mesh.m_faces.size() + part.mesh.m_vertices.size();
  return n;
}

void wait_all(std::vector<std::shared_future<void>>& futures) {
  for (const std::shared_future<void>& f : futures) f.wait();
}

}  // namespace

SessionDisposal::~SessionDisposal() { wait(); }

void SessionDisposal::dispose(std::unique_ptr<Session> session) noexcept {
  if (!session || element_count(session->m_model) < kElementsFreedBeside) return;
  try {
    auto owned = std::make_shared<std::unique_ptr<Session>>(std::move(session));
    auto storage = std::make_shared<std::promise<void>>();
    std::shared_future<void> storage_freed = storage->get_future().share();
    std::shared_future<void> whole = KestUtil::run_on_helper([owned, storage] {
      free_element_lists((*owned)->m_model);
      storage->set_value();
      owned->reset();
    }).share();
    const std::lock_guard lock(m_mutex);
    // Those that have ended are dropped; the new ones are kept for the waits.
    std::erase_if(m_storage, [](const std::shared_future<void>& f) {
      return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    std::erase_if(m_whole, [](const std::shared_future<void>& f) {
      return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    m_storage.push_back(std::move(storage_freed));
    m_whole.push_back(std::move(whole));
  } catch (...) {
    // Not handed out: the session is still in `session` or in the job that was not started,
    // and is freed on leaving.
  }
}

void SessionDisposal::wait_for_storage() {
  std::vector<std::shared_future<void>> pending;
  {
    const std::lock_guard lock(m_mutex);
    pending = m_storage;
  }
  wait_all(pending);
}

void SessionDisposal::wait() {
  std::vector<std::shared_future<void>> pending;
  {
    const std::lock_guard lock(m_mutex);
    pending = m_whole;
  }
  wait_all(pending);
}

}  // namespace QuorlitexCore

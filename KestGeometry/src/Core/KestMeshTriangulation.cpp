#include <algorithm>
#include <optional>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/SmallFaceTriangulation.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "foundation/logging/Logger.h"
#include "foundation/threads/SideBySide.h"

namespace KestGeometry {

int KestMesh::triangulate_compact_face(int face_index,
                                       std::vector<kest_Triangle>& triangles) const {
  int failed_attempts = 0;
  return triangulate_in_attempts(
      [this, face_index](MonotoneTriangulator& triangulator, double angle) {
        triangulator.load_compact_face(*this, face_index, angle);
      },
      triangles, failed_attempts);
}

std::vector<int> KestMesh::retriangulate_faces() {
  return report_failed_triangulations(*retriangulate_faces_unreported());
}

std::optional<std::vector<KestMesh::FailedTriangulation>> KestMesh::retriangulate_faces_unreported(
    CancelFlag cancel, std::size_t threads) {
  std::vector<FailedTriangulation> failed;
  if (m_current_state <= 2) return failed;
  // Every face is triangulated from the mesh alone into its own list, so the faces go side by
  // side in runs taken in turn; the failures are then listed in face order. Each thread keeps
  // one triangulator for its faces (every load starts it afresh), so that its room is taken
  // once instead of for every face.
  constexpr std::size_t kRun = 64;
  const std::size_t n = m_faces.size();
  if (threads == 0) threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t chunks = std::min(threads, (n + 4 * kRun - 1) / (4 * kRun));
  std::vector<int> results(n, 0);
  // Faces with holes cost far more than the others, and a model's come together (a plate's
  // faces after its boxes'): they are taken first, one at a time, so that no thread is left
  // with a run of them at the end while the others wait.
  std::vector<std::size_t> holed;
  if (chunks > 1) {
    for (std::size_t i = 0; i < n; ++i)
      if (m_faces[i].has_inner_loops()) holed.push_back(i);
  }
  std::atomic<std::size_t> next_holed{0}, next{0};
  std::atomic<bool> stopped{false};
  // A helper that comes once every face is taken begins nothing: the caller does not wait for it.
  KestUtil::share_with_helpers(chunks > 1 ? chunks - 1 : 0, [&] {
    MonotoneTriangulator triangulator;
    std::vector<kest_Triangle> triangles;
    const auto triangulate = [&](std::size_t i) {
      int failed_attempts = 0;
      const int face_index = static_cast<int>(i);
      // Most faces (a box's quads) are short monotone loops: their first attempt is taken
      // without the triangulator's working mesh, with the same triangles.
      results[i] = triangulate_small_compact_face(*this, face_index, triangles)
                       ? 0
                       : triangulate_in_attempts(
                             triangulator,
                             [this, face_index](MonotoneTriangulator& t, double angle) {
                               t.load_compact_face(*this, face_index, angle);
                             },
                             triangles, failed_attempts);
      if (results[i] == 0) {
        // Written over the face's stored triangles where they leave room (a face mostly
        // gets as many as it had): no room taken per face, and none given back to the
        // heap of the thread that read the face, whose lock that thread holds often. A face
        // without any (as read from a session) gets room of its exact size, and this
        // thread's list keeps its own for the next face.
        std::vector<kest_Triangle>& kept = m_faces[i].triangles;
        if (kept.capacity() >= triangles.size() || kept.capacity() == 0) {
          kept.assign(triangles.begin(), triangles.end());
        } else {
          kept = std::move(triangles);
          triangles = {};
        }
      }
    };
    for (;;) {
      const std::size_t k = next_holed.fetch_add(1, std::memory_order_relaxed);
      if (k >= holed.size()) break;
      if (is_cancelled(cancel)) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      triangulate(holed[k]);
    }
    const bool skip_holed = !holed.empty();
    for (;;) {
      const std::size_t begin = next.fetch_add(kRun, std::memory_order_relaxed);
      if (begin >= n) return;
      if (is_cancelled(cancel)) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      for (std::size_t i = begin; i < std::min(n, begin + kRun); ++i)
        if (!skip_holed || !m_faces[i].has_inner_loops()) triangulate(i);
    }
  });
  if (stopped.load(std::memory_order_relaxed)) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i)
    if (results[i] != 0) failed.push_back({static_cast<int>(i), results[i]});
  return failed;
}

std::vector<int> KestMesh::report_failed_triangulations(
    const std::vector<FailedTriangulation>& failed) const {
  std::vector<int> faces;
  faces.reserve(failed.size());
  for (const FailedTriangulation& f : failed) {
    // Keep what the face had: a face without triangles would vanish from every scene.
    const kest_Face& face = m_faces[static_cast<std::size_t>(f.face)];
    faces.push_back(f.face);
    KestUtil::get_logger()->log_debug(
        L"TriangulationWarnings",
        L" WARNING! Triangulation of face " + std::to_wstring(face.id) + L" of part " +
            std::to_wstring(face.part) + L" failed (result " + std::to_wstring(f.result) +
            L"), its stored triangles are kept!",
        true);
  }
  return faces;
}

}  // namespace KestGeometry

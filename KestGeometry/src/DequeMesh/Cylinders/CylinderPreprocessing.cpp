// Cylinder pre-processing of the final part build: misfit faces detached, cylinders that fall
// apart split into one surface per group, and every cylinder optimised in a queue.

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"

namespace KestGeometry {

namespace {

// Works through the cylinder surfaces that have a frame, each of them seeding a queue that is
// drained before the next. A queue step detaches faces that point the wrong way, splits what is
// left into connected groups and then runs the optimiser. New groups and the surfaces the
// optimiser touched join the same queue. A non-zero code from a step ends the whole run, before
// the frames of finished surfaces are erased.
constexpr int kEndlessLoop = -1234;

// Faces connected to `start` across edges whose faces lie on surface `key` move into
// `target`, take start's surface index and leave `remaining`.
void reassign_connected_faces(DequeFace* start, std::set<int>& target, std::set<int>& remaining,
                              int key) {
  const int g = start->surface;
  std::vector<DequeFace*> stack{start};
  while (!stack.empty()) {
    DequeFace* r = stack.back();
    stack.pop_back();
    target.insert(r->id);
    remaining.erase(r->id);
    r->surface = g;
    DequeHalfedge* h = r->first;
    if (h == nullptr) continue;
    do {
      DequeFace* across = h->twin != nullptr ? h->twin->face : nullptr;
      // When start already lies on `key`, visited faces still match it, so membership in `target`
      // is what ends the walk.
      if (across != nullptr && target.count(across->id) == 0 && across->surface == key) {
        stack.push_back(across);
      }
      h = h->next;
    } while (h != nullptr && h != r->first);
  }
}

}  // namespace

std::set<int> DequeMesh::misfit_cylinder_faces(const AnalyticalSurfaceData& surface) const {
  std::set<int> misfits;
  const std::size_t cap = m_halfedges.size() + 1;
  for (int f : surface.faces) {
    const DequeFace* face = face_at(f);
    if (face == nullptr || face->first == nullptr) continue;
    const Vec3 n = loop_normal(*face->first);
    const DequeHalfedge* h = face->first;
    std::size_t steps = 0;
    do {
      const Vec3& p = h->origin->position;
      const Vec3 foot = surface.origin + surface.axis * Vec3::dot(p - surface.origin, surface.axis);
      // Despite the name, this points from the vertex to the axis unless the surface is reversed.
      // A vertex on the axis gives a zero vector, hence a dot product of 0, and its face counts as
      // a misfit.
      Vec3 outward = surface.reversed ? p - foot : foot - p;
      outward = outward.normalized_or_zero();
      if (Vec3::dot(n, outward) < 0.01) {
        misfits.insert(face->id);
        break;
      }
      h = h->next;
    } while (h != nullptr && h != face->first && ++steps < cap);
  }
  return misfits;
}

// `remaining` is a copy because the surface's own face set is cleared and refilled here. With
// faces 1-2-3 joined and 7-8 joined, 1, 2 and 3 stay on `a`, while 7 and 8 go to a new surface.
bool DequeMesh::split_cylinder_surface(std::set<int> remaining, std::deque<int>& queue, int a) {
  if (remaining.empty()) return false;
  m_surfaces[a].faces.clear();
  DequeFace* seed = face_at(*remaining.begin());
  if (seed == nullptr) return false;
  reassign_connected_faces(seed, m_surfaces[a].faces, remaining, a);
  while (!remaining.empty()) {
    DequeFace* next = face_at(*remaining.begin());
    if (next == nullptr) {
      remaining.erase(remaining.begin());
      continue;
    }
    const int b = add_surface_copy(m_surfaces[a]);
    m_surfaces[b].faces.clear();
    // The move must come first, since the flood reads the new index from the surface of `next`.
    next->move_to_surface(m_surfaces[a], m_surfaces[b]);
    reassign_connected_faces(next, m_surfaces[b].faces, remaining, a);
    queue.push_back(b);
    // A queued surface without a frame would make its step return -1.
    add_surface_frame(b);
  }
  return true;
}

bool DequeMesh::prepare_cylinder_surface(int a, std::deque<int>& queue) {
  const std::set<int> misfits = misfit_cylinder_faces(m_surfaces[a]);
  if (misfits.empty()) return true;
  // Without misfits the split is skipped, even if the faces are not connected.
  for (int f : misfits) {
    if (DequeFace* face = face_at(f)) face->detach_to_free_form_surface(*this);
  }
  return split_cylinder_surface(m_surfaces[a].faces, queue, a);
}

int DequeMesh::preprocess_cylinder_step(std::deque<int>& queue, std::set<int>& finished) {
  const int a = queue.front();
  queue.pop_front();
  if (m_demoted_cylinders.count(a) != 0) {
    finished.insert(a);
    return 0;
  }
  const auto found = m_surface_frames.find(a);
  if (found == m_surface_frames.end()) return -1;
  SurfaceFrame& frame = found->second;
  if (frame.status() == 1) return 0;
  const int index = frame.surface != nullptr ? frame.surface->index : a;
  if (!prepare_cylinder_surface(index, queue)) {
    finished.insert(a);
    return 0;
  }
  std::set<int> touched;
  if (const int code = CylinderOptimizer::optimize(frame, touched, true); code != 0) {
    m_demoted_cylinders.insert(a);
    return code;
  }
  queue.insert(queue.end(), touched.begin(), touched.end());
  return 0;
}

int DequeMesh::preprocess_cylinders() {
  std::set<int> finished;
  // The optimiser may keep reporting its neighbours: one surface queued more often than
  // there are surfaces means the run does not converge.
  std::map<int, std::size_t> queued;
  auto it = m_surface_frames.begin();
  while (it != m_surface_frames.end()) {
    const int key = it->first;
    if (it->second.status() != 1) {
      std::deque<int> queue{key};
      while (!queue.empty()) {
        // Counts run across all seeds, and the limit grows with each split: with 3 surfaces, the
        // fourth turn of one index gives up.
        if (++queued[queue.front()] > m_surfaces.size()) return kEndlessLoop;
        if (const int code = preprocess_cylinder_step(queue, finished); code != 0) return code;
      }
    }
    // Looked up afresh by key, so frames added meanwhile under higher keys are visited too.
    it = m_surface_frames.upper_bound(key);
  }
  for (int index : finished) m_surface_frames.erase(index);
  return 0;
}

}  // namespace KestGeometry

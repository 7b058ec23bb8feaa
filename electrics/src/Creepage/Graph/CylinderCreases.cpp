/*
 * Finds the shallow edges between neighbouring planar rectangles that approximate curved surfaces.
 * find_facet_creases picks small rectangles as seeds, classifies their creases by the sign and
 * size of crease_value, and floods outwards over the mesh with a work stack. Concave and convex
 * creases are flooded separately, and the results go into two caller-owned sets, of which the
 * concave one also suppresses later seeds.
 */
#include "electrics/src/Creepage/Graph/CylinderCreases.h"

#include <cmath>
#include <limits>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

// As the sine of the turn, 0.45 corresponds to about 26.7 degrees.
constexpr double kShallowCrease = 0.45;

bool is_rectangle_within(const kest_Face& face, double size) {
  const kest_Halfedge* first = face.halfedge;
  if (first == nullptr) return false;
  const kest_Halfedge* h = first;
  for (int step = 1; step <= 5; ++step) {
    if (h->next == nullptr || h->next->next == nullptr) return false;
    if (h->length() > size) return false;
    if (std::fabs(Vec3::dot(h->direction(), h->next->direction())) >= 0.001) return false;
    h = h->next;
    // Back at the start after three steps is a triangle and fails; a pentagon returns only at step
    // five and fails too.
    if (h == first) return step == 4;
  }
  return false;
}

bool is_planar(const kest_Face* face) {
  return face != nullptr && face->type == KestGeometry::Plane;
}

// Calls f(h, g) for each half-edge h of the outer loop of `face` whose twin's face g exists.
template <class F>
void for_each_neighbour(const kest_Face& face, F&& f) {
  const kest_Halfedge* first = face.halfedge;
  const kest_Halfedge* h = first;
  int steps = 0;
  do {
    if (h == nullptr) return;
    if (h->twin != nullptr && h->twin->face != nullptr) f(*h, *h->twin->face);
    // The step limit ends a loop that never returns to its first half-edge.
    h = h->next;
  } while (h != first && ++steps < KestGeometry::kCompactLoopStepLimit);
}

}  // namespace

bool is_rectangle(const kest_Face& face) {
  return is_rectangle_within(face, std::numeric_limits<double>::infinity());
}

bool is_small_rectangle(const kest_Face& face, double size) {
  return is_rectangle_within(face, size);
}

// For a top face with normal z and an edge along +x, normal x direction is +y, into the face. A
// neighbour bent down by 10 degrees has normal (0, -0.174, 0.985), giving -0.174: convex.
double crease_value(const kest_Halfedge& h) {
  return Vec3::dot(Vec3::cross(h.face->normal, h.direction()), h.twin->face->normal);
}

void find_facet_creases(const KestGeometry::KestMesh& mesh, std::set<int>& facet_half_edges,
                        std::set<int>& concave_facet_faces) {
  const auto& faces = mesh.m_faces;
  std::vector<const kest_Face*> work;
  std::set<int> visited;
  for (const kest_Face& seed : faces) {
    // Only seeds need sides of at most 1.0; the floods below accept rectangles of any length.
    if (concave_facet_faces.count(seed.id) != 0 || !is_planar(&seed) ||
        !is_small_rectangle(seed, 1.0)) {
      continue;
    }
    bool concave = false;
    bool convex = false;
    for_each_neighbour(seed, [&](const kest_Halfedge& h, const kest_Face& g) {
      if (!is_planar(&g) || !is_small_rectangle(g, 1.0)) return;
      const double u = crease_value(h);
      if (u > 0.0 && u < kShallowCrease) concave = true;
      if (u < 0.0 && u > -kShallowCrease) convex = true;
    });
    if (concave) {
      work.assign(1, &seed);
      visited.clear();
      while (!work.empty()) {
        const kest_Face* t = work.back();
        work.pop_back();
        visited.insert(t->id);
        concave_facet_faces.insert(t->id);
        for_each_neighbour(*t, [&](const kest_Halfedge& h, const kest_Face& c) {
          if (!is_planar(&c) || !is_rectangle(c)) return;
          // A face can be stacked twice before its first visit, which is harmless because sets
          // take the results.
          const double u = crease_value(h);
          if (u > 0.0 && u < kShallowCrease && visited.count(c.id) == 0) work.push_back(&c);
        });
      }
    }
    if (convex) {
      work.assign(1, &seed);
      // The convex flood starts afresh, since one seed may have shallow creases of both kinds.
      visited.clear();
      while (!work.empty()) {
        const kest_Face* t = work.back();
        work.pop_back();
        if (!visited.insert(t->id).second) continue;
        for_each_neighbour(*t, [&](const kest_Halfedge& h, const kest_Face& c) {
          if (!is_planar(&c) || !is_rectangle(c) || !(crease_value(h) < 0.0)) return;
          if (visited.count(c.id) == 0) work.push_back(&c);
          // Listed even when the neighbour was already visited; otherwise the crease that closes a
          // ring of strips would be left out.
          facet_half_edges.insert(h.id);
          facet_half_edges.insert(h.twin->id);
        });
      }
    }
  }
}

}  // namespace KestElectrics

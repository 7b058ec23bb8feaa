/*
 * Sorts planar mesh faces by plane, so that a face taken from the queue is paired only with faces
 * whose normals look the other way. The constructor files the live faces without a partner, pop
 * takes one out and looks up the buckets of its negated normal, and record_split feeds the faces
 * an imprint created back into the same queue and buckets. Face ids index the tables of bucket
 * counts and handled pairs, which is_processed reads to skip repeated work. The buckets are only a
 * coarse filter; faces_may_touch keeps no state and makes the exact decision.
 */
#include "KestGeometry/src/BodyContact/PlanarFaceQueue.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// The cosine of about 0.26 degrees: normals tilted further from an axis get an octant class and
// lose their offset.
constexpr double kAxisThreshold = 0.99999;
constexpr double kBucketTolerance = 0.01;

// Zero counts as positive, also when negated, so a normal and its negation need not land in
// mirrored octants: (0.7, 0.7, 0) gives 10, its negation gives 16 rather than 17. The second
// lookup in pop exists for such normals.
int octant_class(const Vec3& n) {
  const bool px = n.x >= 0.0;
  const bool py = n.y >= 0.0;
  const bool pz = n.z >= 0.0;
  if (px && py && pz) return 10;
  if (px && py && !pz) return 11;
  if (px && !py && pz) return 12;
  if (!px && py && pz) return 13;
  if (px && !py && !pz) return 14;
  if (!px && py && !pz) return 15;
  if (!px && !py && pz) return 16;
  return 17;
}

}  // namespace

PlaneKey plane_key(const Vec3& p, const Vec3& n) {
  if (n.x > kAxisThreshold) return {0, p.x};
  if (n.x < -kAxisThreshold) return {1, p.x};
  if (n.y > kAxisThreshold) return {2, p.y};
  if (n.y < -kAxisThreshold) return {3, p.y};
  if (n.z > kAxisThreshold) return {4, p.z};
  if (n.z < -kAxisThreshold) return {5, p.z};
  // NaN fails every comparison, so without this test octant_class would treat the component as
  // negative and file the face in an ordinary octant.
  if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) return {-1, 0.0};
  // With offset 0 all oblique planes of an octant share one bucket whatever their distance;
  // faces_may_touch has to separate them.
  return {octant_class(n), 0.0};
}

PlanarFaceQueue::PlanarFaceQueue(DequeMesh& mesh) : m_mesh(&mesh) {
  for (DequeFace& face : mesh.m_faces) {
    if (face.surface_type != Plane || face.partner >= 0 || mesh.is_face_deleted(&face)) continue;
    m_queue.push_back(face.id);
    // A face whose key has no usable offset stays in the queue but enters no bucket, so it is
    // popped without ever being a candidate.
    const int b = bucket_or_create(face_key(face, face.normal));
    if (b >= 0) enter(b, face.id, false);
  }
}

void PlanarFaceQueue::enter(int serial, int face, bool added) {
  // Entering twice must not raise the count, because pop lowers it only once per erased id.
  if (!m_sets[static_cast<std::size_t>(serial)].insert(face).second) return;
  if (m_holding.size() <= static_cast<std::size_t>(face)) {
    m_holding.resize(std::max(static_cast<std::size_t>(face) + 1, m_holding.size() * 2), 0);
  }
  ++m_holding[static_cast<std::size_t>(face)];
  if (added) m_added[static_cast<std::size_t>(serial)].push_back(face);
}

// The normal is a parameter so that pop can ask for the opposite side of the same plane. The
// offset is a plain coordinate, not signed along the normal: a face at x = 5 looking along +x has
// key {0, 5}, and its negated normal gives {1, 5}, where faces looking back at it are filed.
PlaneKey PlanarFaceQueue::face_key(const DequeFace& face, const Vec3& normal) const {
  const BrepSurfaceData* surface = m_mesh->surface_of(&face);
  Vec3 origin;
  if (surface != nullptr) {
    origin = surface->origin;
  } else if (face.first != nullptr && face.first->origin != nullptr) {
    origin = face.first->origin->position;
  }
  return plane_key(origin, normal);
}

PlanarFaceQueue::Bucket* PlanarFaceQueue::find_bucket(const PlaneKey& key) {
  if (std::isnan(key.offset)) return nullptr;
  auto cls = m_buckets.find(key.direction_class);
  if (cls == m_buckets.end()) return nullptr;
  std::vector<Bucket>& list = cls->second;
  // The first bucket in the window wins, not the nearest: with buckets at 1.000 and 1.015, offset
  // 1.008 goes to 1.000. The returned pointer holds only until a bucket is inserted into the same
  // class.
  auto it = std::lower_bound(list.begin(), list.end(), key.offset - kBucketTolerance,
                             [](const Bucket& b, double x) { return b.offset < x; });
  if (it != list.end() && it->offset <= key.offset + kBucketTolerance) return &*it;
  return nullptr;
}

int PlanarFaceQueue::bucket_or_null(const PlaneKey& key) {
  Bucket* b = find_bucket(key);
  return b != nullptr ? b->serial : -1;
}

const std::set<int>* PlanarFaceQueue::bucket(const PlaneKey& key) const {
  const int b = const_cast<PlanarFaceQueue*>(this)->bucket_or_null(key);
  return b >= 0 ? &m_sets[static_cast<std::size_t>(b)] : nullptr;
}

int PlanarFaceQueue::bucket_or_create(const PlaneKey& key) {
  if (Bucket* b = find_bucket(key)) return b->serial;
  if (std::isnan(key.offset)) return -1;
  std::vector<Bucket>& list = m_buckets[key.direction_class];
  auto it = std::lower_bound(list.begin(), list.end(), key.offset,
                             [](const Bucket& b, double x) { return b.offset < x; });
  // The serial is the common index of m_sets and m_added, so both must grow together. The bucket
  // keeps the offset of its first key; later faces do not shift it.
  const int serial = static_cast<int>(m_sets.size());
  m_sets.emplace_back();
  m_added.emplace_back();
  list.insert(it, Bucket{key.offset, serial});
  return serial;
}

PlanarFaceQueue::PoppedFace PlanarFaceQueue::pop(bool by_bucket) {
  PoppedFace popped;
  DequeFace* face = nullptr;
  // Deleting a face does not touch the queue, so dead ids are dropped here when they surface.
  while (!m_queue.empty()) {
    const int id = m_queue.front();
    m_queue.pop_front();
    DequeFace* f = m_mesh->face_at(id);
    if (f != nullptr && !m_mesh->is_face_id_deleted(id)) {
      face = f;
      break;
    }
  }
  if (face == nullptr) return popped;
  popped.face = face;

  const Vec3 n = face->normal;
  // The bucket is found again from the face's present key. The count drops only when the id was
  // really there, so left_buckets stays false for a face still filed under another key.
  if (const int own = bucket_or_null(face_key(*face, n)); own >= 0) {
    if (m_sets[static_cast<std::size_t>(own)].erase(face->id) != 0) {
      --m_holding[static_cast<std::size_t>(face->id)];
    }
  }
  popped.left_buckets = buckets_holding(face->id) == 0;

  const PlaneKey opposite = face_key(*face, -n);
  const int opposite_bucket = bucket_or_null(opposite);
  // An axis class needs no second lookup, so one bucket number can stand for the whole candidate
  // list.
  if (by_bucket && opposite.direction_class >= 0 && opposite.direction_class <= 5) {
    popped.bucket = opposite_bucket;
    if (opposite_bucket >= 0) return popped;
  }
  if (opposite_bucket >= 0) {
    const std::set<int>& b = m_sets[static_cast<std::size_t>(opposite_bucket)];
    popped.candidates.assign(b.begin(), b.end());
  }
  if (opposite.direction_class > 5) {
    // A normal close to a coordinate plane may fall into the neighbouring octant.
    Vec3 m;
    bool use = true;
    if (std::fabs(n.x) < 0.005) {
      m = Vec3(n.x, -n.y, -n.z);
      // A zero component is positive in both n and -n, so the negative side must be forced. For
      // (0, 0.6, 0.8) the first lookup uses class 14 and this one class 17.
      if (n.x == 0.0) m.x = -0.1;
    } else if (std::fabs(n.y) < 0.005) {
      m = Vec3(-n.x, n.y, -n.z);
      if (n.y == 0.0) m.y = -0.1;
    } else if (std::fabs(n.z) < 0.005) {
      m = Vec3(-n.x, -n.y, n.z);
      if (n.z == 0.0) m.z = -0.1;
    } else {
      use = false;
    }
    if (use) {
      const PlaneKey second = face_key(*face, m);
      if (second.direction_class != opposite.direction_class) {
        if (const int second_bucket = bucket_or_null(second); second_bucket >= 0) {
          const std::set<int>& b = m_sets[static_cast<std::size_t>(second_bucket)];
          std::vector<int> merged;
          merged.reserve(popped.candidates.size() + b.size());
          // Both inputs ascend without repeats, so the union keeps the order and uniqueness
          // promised for candidates.
          std::set_union(popped.candidates.begin(), popped.candidates.end(), b.begin(), b.end(),
                         std::back_inserter(merged));
          popped.candidates = std::move(merged);
        }
      }
    }
  }
  return popped;
}

// The order of the arguments matters: record_split(3, 7, ...) makes is_processed(7, 3) true, but
// that entry says nothing about (3, 7). Although const, the call may sort a list in m_met, so
// calls on one queue must not run concurrently.
bool PlanarFaceQueue::is_processed(int f, int g) const {
  if (f != g && f >= 0 && g >= 0 && static_cast<std::size_t>(std::max(f, g)) < m_split_first.size()) {
    const int first = m_split_first[static_cast<std::size_t>(f)];
    // If an imprint made 10, 11 and 12 and 10 was degenerate, (11, 12) counts as handled but (10,
    // 12) does not, since 10 was never queued.
    if (first >= 0 && first == m_split_first[static_cast<std::size_t>(g)] &&
        m_split_queued[static_cast<std::size_t>(std::min(f, g))] != 0) {
      return true;
    }
  }
  if (g >= 0 && static_cast<std::size_t>(g) < m_met.size()) {
    Met& met = m_met[static_cast<std::size_t>(g)];
    if (!met.sorted) {
      std::sort(met.ids.begin(), met.ids.end());
      met.sorted = true;
    }
    if (std::binary_search(met.ids.begin(), met.ids.end(), f)) return true;
  }
  auto it = m_processed.find(f);
  return it != m_processed.end() && it->second.count(g) != 0;
}

void PlanarFaceQueue::record_split(int f, int g, int count_before, int count_after) {
  const int begin = std::max(count_before, 0);
  if (begin < count_after) {
    if (m_split_first.size() < static_cast<std::size_t>(count_after)) {
      m_split_first.resize(static_cast<std::size_t>(count_after), -1);
      m_split_queued.resize(static_cast<std::size_t>(count_after), 0);
    }
    for (int a = begin; a < count_after; ++a) m_split_first[static_cast<std::size_t>(a)] = begin;
  }
  for (int a = begin; a < count_after; ++a) {
    DequeFace* face = m_mesh->face_at(a);
    if (face == nullptr || face->surface_type != Plane || face->is_degenerate(0.05)) continue;
    m_queue.push_back(a);
    Vec3 origin;
    if (face->first != nullptr && face->first->origin != nullptr) {
      origin = face->first->origin->position;
    }
    // Entering as added lists the face in bucket_additions, so a caller working from a bucket
    // number can pick up late arrivals.
    if (const int b = bucket_or_create(plane_key(origin, face->normal)); b >= 0) enter(b, a, true);
    m_processed[g].insert(a);
    // Handled against every later face of this imprint, both ways.
    m_split_queued[static_cast<std::size_t>(a)] = 1;
  }
  // g handled against f.
  if (f >= 0) {
    // The spare 1024 entries keep rising face ids from resizing the table on each call.
    if (m_met.size() <= static_cast<std::size_t>(f)) m_met.resize(static_cast<std::size_t>(f) + 1024);
    Met& met = m_met[static_cast<std::size_t>(f)];
    if (!met.ids.empty() && g < met.ids.back()) met.sorted = false;
    met.ids.push_back(g);
  } else {
    m_processed[g].insert(f);
  }
}

bool faces_may_touch(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh,
                     const NonContactPairs& separated) {
  if (f.id == g.id || mesh.is_face_id_deleted(f.id) || mesh.is_face_id_deleted(g.id)) {
    return false;
  }
  if (f.partner >= 0 || g.partner >= 0) return false;
  auto excluded = mesh.m_excluded_face_pairs.find(f.id);
  if (excluded != mesh.m_excluded_face_pairs.end() && excluded->second.count(g.id) != 0) {
    return false;
  }
  if (separated.contains(f.component, g.component)) return false;
  const BrepSurfaceData* e = mesh.surface_of(&g);
  const BrepSurfaceData* s = mesh.surface_of(&f);
  if (e == nullptr || s == nullptr) return false;
  if (Vec3::dot(e->axis, s->axis) > -0.995) return false;
  // Both directions are needed because the normals may be up to about 5.7 degrees off opposite:
  // one origin can lie on the other plane while the second origin, far along the tilt, is well
  // away from the first.
  return std::fabs(Vec3::dot(s->origin - e->origin, e->axis)) < 0.00099999999 &&
         std::fabs(Vec3::dot(e->origin - s->origin, s->axis)) < 0.00099999999;
}

}  // namespace KestGeometry

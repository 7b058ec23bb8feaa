#pragma once
// Planar faces of the combined mesh queued for the contact search, bucketed by plane so that
// a face meets only the faces that can face it, and the exact test a candidate pair must pass
// before it is imprinted.

#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;

// Direction class and offset of a plane. Classes 0..5: normal along +x, -x, +y, -y, +z, -z
// (offset = that coordinate of the point); 10..17: octant of an oblique normal (offset 0);
// -1: a normal with a NaN component.
struct PlaneKey {
  int direction_class = -1;
  double offset = 0.0;
};

PlaneKey plane_key(const Vec3& point, const Vec3& normal);

class PlanarFaceQueue {
 public:
  struct PoppedFace {
    DequeFace* face = nullptr;  // null when the queue ran empty
    std::vector<int> candidates;  // ascending, each id once
    // With pop(true), when the candidates are the faces of one bucket: its number, and
    // `candidates` is left empty. -1 otherwise.
    int bucket = -1;
    // The face is in no bucket now: it can no longer be anyone's candidate.
    bool left_buckets = false;
  };

  explicit PlanarFaceQueue(DequeMesh& mesh);

  bool has_faces() const { return !m_queue.empty(); }
  // The next live face of the queue, taken out of its bucket, and the faces that may face it.
  // With `by_bucket`, candidates that are exactly one bucket's faces are given as its number.
  PoppedFace pop(bool by_bucket = false);
  bool is_processed(int f, int g) const;
  // Queues the planar, non-degenerate faces [count_before, count_after) that the imprint of
  // (f, g) created, and marks them as handled against each other, against g and f against g.
  void record_split(int f, int g, int count_before, int count_after);

  // The ids of the bucket of `key`; null when it has none.
  const std::set<int>* bucket(const PlaneKey& key) const;
  std::size_t bucket_count() const { return m_sets.size(); }
  // The faces of bucket number `n` (a PoppedFace::bucket).
  const std::set<int>& bucket_faces(int n) const { return m_sets[static_cast<std::size_t>(n)]; }
  // The number of buckets holding the face.
  int buckets_holding(int face) const {
    return face >= 0 && static_cast<std::size_t>(face) < m_holding.size()
               ? m_holding[static_cast<std::size_t>(face)]
               : 0;
  }
  // The faces that entered bucket `n` after the queue was made, in the order they came.
  const std::vector<int>& bucket_additions(int n) const {
    return m_added[static_cast<std::size_t>(n)];
  }

 private:
  struct Bucket {
    double offset = 0.0;
    int serial = 0;  // index into m_sets
  };
  void enter(int serial, int face, bool added);
  // Keys of one class whose offsets lie within 0.01 share a bucket. The buckets of a class
  // are kept in ascending offset; a key's bucket is the first one within 0.01 of its offset.
  // A NaN offset never has a bucket.
  Bucket* find_bucket(const PlaneKey& key);
  int bucket_or_null(const PlaneKey& key);    // -1 without one
  int bucket_or_create(const PlaneKey& key);  // -1 for a NaN offset
  PlaneKey face_key(const DequeFace& face, const Vec3& normal) const;

  DequeMesh* m_mesh;
  std::deque<int> m_queue;
  std::map<int, std::vector<Bucket>> m_buckets;
  std::deque<std::set<int>> m_sets;         // by bucket number
  std::deque<std::vector<int>> m_added;     // by bucket number
  std::vector<int> m_holding;               // by face id, the buckets holding it
  std::unordered_map<int, std::unordered_set<int>> m_processed;  // by face, the faces handled against it
  // By first face f of a recorded pair (f, g), the faces g: g was handled against f. Mostly
  // appended in ascending order (the candidates of a popped face); sorted when read otherwise.
  struct Met {
    std::vector<int> ids;
    bool sorted = true;
  };
  mutable std::vector<Met> m_met;
  // The faces one imprint created are handled against each other: of two such faces, when
  // the lower id was queued. By face id, the first face of its imprint's faces, or -1.
  std::vector<int> m_split_first;
  std::vector<char> m_split_queued;
};

// The exact test of a candidate pair: distinct live faces without partners, not excluded
// from each other, of components not marked as separated, with surface normals opposed
// (dot <= -0.995) and each surface origin within 0.00099999999 of the other plane.
// `separated` answers which component pairs need no test.
bool faces_may_touch(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh,
                     const NonContactPairs& separated);

}  // namespace KestGeometry

#pragma once
// The candidates of the planar contact search that can be anything but far apart from the
// face that meets them. A bucket of the face queue holds every face of one plane; a face
// popped from the opposite plane is tested against all of them, and most are far off in the
// plane, where the imprint only counts the call. This index files the faces of a bucket by
// their kept outer-loop boxes so that a walk reaches only the faces near the popped one and
// the faces the index cannot vouch for.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"

namespace KestGeometry {

class DequeMesh;
class LoopCrossingCache;
class PlanarFaceQueue;
struct DequeFace;

class FacingCandidates {
 public:
  // The cache's outer loops, edit log and turned surfaces are the ones the search uses.
  FacingCandidates(DequeMesh& mesh, const PlanarFaceQueue& queue, LoopCrossingCache& crossings);
  ~FacingCandidates();
  FacingCandidates(const FacingCandidates&) = delete;
  FacingCandidates& operator=(const FacingCandidates&) = delete;

  // Into `out`, ascending: the faces of bucket `bucket` with ids below `limit` for which the
  // imprint of (f, c) may do more than count a call with f's outer-loop box [flo, fhi] and
  // normal `nf` as they stand. Every other face c of the bucket below `limit` is, as the
  // mesh stands now, deleted, or has a kept outer loop whose normal agrees with its face
  // normal, fewer than LoopCrossingCache::kKeptLoops holes, no kept second-face loops, and a
  // box surely apart from f's in the pair's frame.
  void near(int bucket, const Vec3& flo, const Vec3& fhi, const Vec3& nf, int limit,
            std::vector<int>& out);
  // Face c was changed by its own visit of the search (an imprint into it, a move to a
  // free-form surface): the index measures it again before it vouches for it.
  void renew(int c);

  // Faces measured into the index, and rebuilds of its trees.
  std::uint64_t filed = 0;
  std::uint64_t rebuilds = 0;

 private:
  struct Index;
  Index& index_of(int bucket);
  // Tells the outer-loop cache that the edits before `upto` came nowhere near the face's box.
  void vouch(int face, const void* first, const Vec3& low, const Vec3& high, std::size_t upto);
  void bring_up_to_date(Index& ix);

  DequeMesh* m_mesh;
  const PlanarFaceQueue* m_queue;
  LoopCrossingCache* m_crossings;
  std::vector<std::unique_ptr<Index>> m_indexes;  // by bucket number
  std::vector<int> m_bucket_of_face;              // by face id, the index filing it, or -1
  std::vector<int> m_item_of_face;                // by face id, its live item there, or -1
};

}  // namespace KestGeometry

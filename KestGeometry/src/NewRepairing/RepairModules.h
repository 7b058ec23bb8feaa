#pragma once
// The repair modules of the module repair pipeline: element modules (one pass over the
// elements, returning how many defects they removed) and boundary loop modules (working on
// the sorted boundary loop records).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KestGeometry/src/NewRepairing/BoundaryLoops.h"
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"

namespace KestGeometry {

// Loops are stitched only when their entry count n satisfies min < n < max. The pipeline
// raises the minimum for its first stitching pass and puts it back to 0.
inline std::atomic<std::uint64_t> stitching_min_loop_size{0};
inline std::atomic<std::uint64_t> stitching_max_loop_size{UINT64_MAX};

class IMeshRepairModule {
 public:
  virtual ~IMeshRepairModule() = default;
  // Number of changes made; 0 when nothing was found.
  virtual std::int32_t run(MeshRepairContext& repair_mesh) = 0;
};

// Twin links that do not run back along the same edge are cut (one side per visit).
class MeshRemoveWrongTwins : public IMeshRepairModule {
 public:
  std::int32_t run(MeshRepairContext& repair_mesh) override;
};

// Half-edges whose two ends are one vertex are collapsed; with `merge_close_vertices`, the
// ends of edges shorter than 5e-5 are merged.
class MeshRemoveDegeneratedEdges : public IMeshRepairModule {
 public:
  explicit MeshRemoveDegeneratedEdges(bool merge_close_vertices_ = false)
      : merge_close_vertices(merge_close_vertices_) {}
  std::int32_t run(MeshRepairContext& repair_mesh) override;

  bool merge_close_vertices;
};

// Triangles whose stored normal is shorter than 0.9999 are removed; every face first gets its
// longest edge as its first half-edge.
class MeshRemoveDegeneratedFaces : public IMeshRepairModule {
 public:
  std::int32_t run(MeshRepairContext& repair_mesh) override;
};

// Triangles without any twin on their three sides are removed.
class MeshRemoveDetachedTriangles : public IMeshRepairModule {
 public:
  std::int32_t run(MeshRepairContext& repair_mesh) override;
};

// Overfolded thin triangles; the number repaired in one pass.
class MeshRemoveOverfoldedTriangles : public IMeshRepairModule {
 public:
  std::int32_t run(MeshRepairContext& repair_mesh) override;
};

class IBoundaryLoopsRepairModul {
 public:
  virtual ~IBoundaryLoopsRepairModul() = default;
  // Number of loop pointers removed from `loops`.
  virtual int process_loop_list(std::vector<BoundaryLoop*>& loops) = 0;
  // Number of loop records removed from `loops`.
  virtual int process_loops(MeshRepairContext& repair_mesh, std::vector<BoundaryLoop>& loops) = 0;
};

// A module that repairs one loop at a time. The two list drivers are shared: each loop is
// handed to a fresh clone of the module.
class ISingleBoundaryLoopRepairModul : public IBoundaryLoopsRepairModul {
 public:
  // Skips loops with one live entry, drops empty ones, removes those that `close_loop` closes;
  // reports the remaining count on standard output after each attempt.
  int process_loop_list(std::vector<BoundaryLoop*>& loops) override;
  // Refreshes each record; drops empty ones, leaves one-entry ones, removes those that
  // `accepts_loop` and then `repair_loop` succeed on.
  int process_loops(MeshRepairContext& repair_mesh, std::vector<BoundaryLoop>& loops) override;

  virtual std::unique_ptr<ISingleBoundaryLoopRepairModul> clone() const = 0;
  virtual bool close_loop(BoundaryLoop& loop) = 0;
  virtual bool accepts_loop(BoundaryLoop& loop) = 0;
  virtual bool repair_loop(MeshRepairContext& repair_mesh, BoundaryLoop& loop) = 0;
};

// Zips a loop's two sides together from the points where the loop turns back sharply.
class BoundaryLoopRepairStiching : public ISingleBoundaryLoopRepairModul {
 public:
  std::unique_ptr<ISingleBoundaryLoopRepairModul> clone() const override;
  bool close_loop(BoundaryLoop& loop) override;
  bool accepts_loop(BoundaryLoop& loop) override;
  bool repair_loop(MeshRepairContext& repair_mesh, BoundaryLoop& loop) override;

  std::vector<int> turn_positions;  // entry positions where the loop turns back
};

// Fills a hole of 3 to 4,999 edges with triangles.
class BoundaryLoopRepairHoleFilling : public ISingleBoundaryLoopRepairModul {
 public:
  std::unique_ptr<ISingleBoundaryLoopRepairModul> clone() const override;
  bool close_loop(BoundaryLoop& loop) override;
  bool accepts_loop(BoundaryLoop& loop) override;
  bool repair_loop(MeshRepairContext& repair_mesh, BoundaryLoop& loop) override;
};

// Pairs loops that belong together.
class BoundaryLoopMatcher : public IBoundaryLoopsRepairModul {
 public:
  int process_loop_list(std::vector<BoundaryLoop*>& loops) override;
  int process_loops(MeshRepairContext& repair_mesh, std::vector<BoundaryLoop>& loops) override;
};

}  // namespace KestGeometry

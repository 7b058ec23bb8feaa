#pragma once
// The vertex positions of a face's loops, hashed by cells much larger than the match distance,
// so that "some vertex lies within 1e-10 of p" looks at a few cells only.

#include <cstdint>
#include <memory>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

struct DequeHalfedge;

// One flat table of keys with linear probing (entries of one cell lie on one probe chain), the
// positions beside it in insertion order. A scratch index borrows its table from a per-thread
// store and marks it empty by a new stamp, so that a face with thousands of holes costs no
// clearing and no fresh pages per imprint; a kept index owns its table.
class LoopVertexIndex {
 public:
  static constexpr double kMatch = 1e-10;
  enum class Storage { Scratch, Kept };

  explicit LoopVertexIndex(Storage storage = Storage::Scratch);
  ~LoopVertexIndex();
  LoopVertexIndex(const LoopVertexIndex&) = delete;
  LoopVertexIndex& operator=(const LoopVertexIndex&) = delete;

  // Sizes an empty table for about `entries` positions, so that filling it rehashes rarely.
  void reserve(std::size_t entries);
  void add_loop(DequeHalfedge* h);
  void add_position(const Vec3& p);
  bool has_vertex_at(const Vec3& p) const;
  std::size_t size() const;

  struct Store;

 private:
  void insert(std::uint64_t k, const Vec3& p);
  void place(std::uint64_t k, std::uint32_t position);
  void grow();

  Store* m_store = nullptr;
  std::unique_ptr<Store> m_own;  // a kept index, or a scratch one when the per-thread store is taken
};

}  // namespace KestGeometry

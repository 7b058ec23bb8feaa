#pragma once
// Triangulation of one planar face with holes: the face is mapped into its plane (turned by a
// given angle), split by a downward plane sweep into y-monotone pieces and each piece is
// triangulated with a stack. The triangulator keeps its own small half-edge mesh, so the
// source mesh is only read. One object serves one attempt: load, partition, triangulate.
//
// Source loops must have the interior on their left: the outer loop counter-clockwise and
// the inner loops clockwise about the face normal. Triangles come out counter-clockwise
// about the normal and name source vertex ids.

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class KestMesh;

class MonotoneTriangulator {
 public:
  // Sweep kind of a working vertex, kept in its `mark`.
  enum VertexKind : int { Start = 0, End = 1, Split = 2, Merge = 3, Regular = 4 };

  // Results of partition_monotone besides 0.
  static constexpr int kEndVertexFailed = 80010;
  static constexpr int kSplitVertexFailed = 80020;
  static constexpr int kMergeOrRegularVertexFailed = 80030;
  // Returned by partition_monotone when nothing was loaded successfully.
  static constexpr int kNotLoaded = -1;
  // A face with more working half-edges than this over all its loops is not loaded.
  static constexpr std::size_t kMaxHalfedges = 100000;

  MonotoneTriangulator();

  // Loads face `face_index` of the compact mesh with its inner loops, turned by
  // `angle_degrees` about the normal. Clears the ok flag on failure.
  void load_compact_face(const KestMesh& mesh, int face_index, double angle_degrees);

  // The same for a face of a part mesh (its `inner_loops` are the holes).
  void load_face(const DequeFace& face, double angle_degrees);

  bool ok() const { return m_ok; }

  // Splits the loaded face into y-monotone pieces: 0, or 80010 (end vertex), 80020 (split
  // vertex), 80030 (merge or regular vertex) when a sweep step fails.
  int partition_monotone();

  // Appends the triangles of every piece, in piece order. Pieces with fewer than three
  // corners give none.
  void triangulate_pieces(std::vector<kest_Triangle>& triangles) const;

  // a comes before b in the sweep: higher y, or the same y and smaller x.
  static bool sweep_before(const DequeVertex& a, const DequeVertex& b);
  // a is above b: it comes first in the sweep or coincides with b.
  static bool is_above(const DequeVertex& a, const DequeVertex& b);

  // The working mesh, for inspection.
  const KestUtil::BlockDeque<DequeFace>& faces() const { return m_faces; }
  const KestUtil::BlockDeque<DequeVertex>& vertices() const { return m_vertices; }
  const KestUtil::BlockDeque<DequeHalfedge>& halfedges() const { return m_halfedges; }
  const KestMath::Matrix3x3& plane_transform() const { return m_transform; }

 private:
  struct PieceCorner {
    const DequeVertex* vertex = nullptr;
    bool left_chain = false;
  };

  void reset();
  // Appends one source loop from `start` (working vertices and half-edges, linked into a
  // cycle, face 0). False when the loop is missing, broken, a single edge while
  // `reject_one_edge`, or the half-edge limit is passed.
  template <class SourceHalfedge>
  bool add_loop(const SourceHalfedge* start, bool reject_one_edge);
  void finish_loading();

  void classify_vertex(DequeVertex& v) const;
  // Id of the nearest status edge to the left of v, -1 when there is none.
  int edge_left_of(const DequeVertex& v) const;
  // Sets the anchor of status edge `id`, keeping the list of set ones.
  void set_anchor(std::size_t id, DequeVertex* v);
  bool insert_diagonal(DequeVertex* v, DequeVertex* w);
  // The sector at `corner` that contains the direction to `target`, null when none does.
  DequeHalfedge* find_sector(DequeVertex* corner, const DequeVertex& target,
                             bool include_incoming_line) const;
  DequeHalfedge* new_halfedge(DequeVertex* origin);
  bool handle_merge_vertex(DequeVertex* v);
  bool handle_regular_vertex(DequeVertex* v);
  // Corners of a piece in sweep order with their chain flags, into `corners`; empty when its
  // loop does not close. `scratch` (one zero per working vertex) is left all zero.
  void sorted_piece_vertices(const DequeFace& face, std::vector<char>& scratch,
                             std::vector<PieceCorner>& corners) const;
  // Working index of a vertex (working half-edge i leaves working vertex i).
  static std::size_t index_of(const DequeVertex& v) {
    return static_cast<std::size_t>(v.halfedge->id);
  }
  static bool sweep_order(const DequeVertex* a, const DequeVertex* b);

  KestUtil::BlockDeque<DequeFace> m_faces;
  KestUtil::BlockDeque<DequeVertex> m_vertices;
  KestUtil::BlockDeque<DequeHalfedge> m_halfedges;
  KestMath::Matrix3x3 m_transform;
  std::vector<DequeVertex*> m_sweep_order;
  std::vector<DequeVertex*> m_anchors;  // per half-edge id; non-null: edge in the sweep status
  // The ids whose anchor is set, in no order, and each one's place in that list.
  std::vector<std::size_t> m_active, m_active_at;
  // Room of triangulate_pieces, kept for the next face.
  mutable std::vector<char> m_piece_marks;
  mutable std::vector<const PieceCorner*> m_piece_stack;
  mutable std::vector<PieceCorner> m_piece_corners;
  bool m_ok = true;
};

// Up to eleven attempts, the k-th (from 0) with the face turned by k times 11.11111 degrees:
// `load(triangulator, angle)` loads the face into `triangulator` (every load starts from a
// fresh state, so one triangulator serves any number of attempts and faces, keeping its
// room). Returns 0 with the triangles of the first attempt that partitions, 1 (no
// triangles) when all eleven fail, 2 (no triangles) when loading fails. `failed_attempts`
// receives the number of failed attempts before the result.
template <class Load>
int triangulate_in_attempts(MonotoneTriangulator& triangulator, Load&& load,
                            std::vector<kest_Triangle>& triangles, int& failed_attempts) {
  double angle = 0.0;
  int attempt = 0;
  for (;;) {
    triangles.clear();
    failed_attempts = attempt;
    load(triangulator, angle);
    if (!triangulator.ok()) return 2;
    if (triangulator.partition_monotone() == 0) {
      triangulator.triangulate_pieces(triangles);
      return 0;
    }
    ++attempt;
    if (attempt > 10) {
      failed_attempts = attempt;
      return 1;
    }
    angle += 11.11111;
  }
}

// The same with a triangulator of its own.
template <class Load>
int triangulate_in_attempts(Load&& load, std::vector<kest_Triangle>& triangles,
                            int& failed_attempts) {
  MonotoneTriangulator triangulator;
  return triangulate_in_attempts(triangulator, std::forward<Load>(load), triangles,
                                 failed_attempts);
}

}  // namespace KestGeometry

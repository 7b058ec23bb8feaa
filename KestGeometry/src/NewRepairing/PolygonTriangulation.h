#pragma once
// Minimum-weight triangulation of a closed boundary polygon without new vertices: every span
// of the polygon keeps the split with the smallest product of worst fold and total area.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

using PolygonTriangle = std::array<int, 3>;

// (fold, area) of one polygon span.
struct SpanWeight {
  double fold = 0.0;
  double area = 0.0;
};

// The weight and apex tables of one triangulation, m x m for m = points + 1. A span (i, j),
// i < j, lives at row i, column j and, mirrored, at row j, column i, so that the spans ending
// at j are read along one row as well.
struct SpanTables {
  explicit SpanTables(std::size_t m_) : m(m_), weight(m_ * m_), apex(m_ * m_, 0) {}
  SpanWeight& W(std::size_t i, std::size_t j) { return weight[i * m + j]; }
  std::int64_t& O(std::size_t i, std::size_t j) { return apex[i * m + j]; }
  // Span (k, j) read from its mirror in row j.
  const SpanWeight& W_ending(std::size_t k, std::size_t j) const { return weight[j * m + k]; }
  std::int64_t O_ending(std::size_t k, std::size_t j) const { return apex[j * m + k]; }
  void set(std::size_t i, std::size_t j, SpanWeight w, std::int64_t o) {
    weight[i * m + j] = w;
    weight[j * m + i] = w;
    apex[i * m + j] = o;
    apex[j * m + i] = o;
  }

  std::size_t m;
  std::vector<SpanWeight> weight;
  std::vector<std::int64_t> apex;
};

struct SpanSplit {
  double fold;
  double area;
  std::int64_t apex;
};

// Triangles of the face loop from h (at most `halfedge_count` half-edges) as vertex-id
// triples; empty when the triangulation is not a closed edge-manifold, or when a loop
// half-edge lacks an origin, a next, a twin or a face across, or the loop does not close.
std::vector<PolygonTriangle> triangulate_boundary_loop(const DequeHalfedge* h,
                                                       std::size_t halfedge_count);
// Triangles of the polygon (indices into `points`, written in any case); true when they and
// the polygon edges form a closed edge-manifold. normals[i] is the face normal across edge i.
bool triangulate_boundary_polygon(std::vector<Vec3> points, std::vector<Vec3> normals,
                                  std::vector<PolygonTriangle>& triangles);

// The steps of triangulate_boundary_polygon; `points` and `normals` hold the first entry
// again at the end.
void seed_triangle_weights(const std::vector<Vec3>& points, const std::vector<Vec3>& normals,
                           SpanTables& tables);
SpanSplit best_polygon_split(std::size_t i, std::size_t j, const std::vector<Vec3>& points,
                             const std::vector<Vec3>& normals, SpanTables& tables);
void emit_polygon_triangles(std::size_t i, std::size_t j, SpanTables& tables,
                            std::vector<PolygonTriangle>& triangles);
bool is_closed_triangulation(std::size_t n, const std::vector<PolygonTriangle>& triangles);

// Edge-pairing records of the closing test.
struct EdgePairRecord {
  int origin = -1;
  int next = -1;
  int twin = -1;
};
void pair_triangle_edges(const std::vector<PolygonTriangle>& triangles,
                         std::vector<EdgePairRecord>& records,
                         std::map<std::int64_t, int>& edge_states);
void pair_polygon_edges(std::size_t n, std::size_t triangle_count,
                        std::vector<EdgePairRecord>& records,
                        std::map<std::int64_t, int>& edge_states);

}  // namespace KestGeometry

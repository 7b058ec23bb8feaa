#pragma once
// Joining the boundary end points of paired cylinders (a shaft and its bore) where they
// almost coincide, so that the imprint meets one point instead of a sliver. Each joined pair
// is recorded in the mesh's m_aligned_vertex_pairs.

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "KestGeometry/src/Core/CancelFlag.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class CylinderPairTable;
class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

struct CylinderBoundary {
  struct Record {
    DequeVertex* vertex = nullptr;
    DequeHalfedge* halfedge = nullptr;  // the generator the vertex ends
  };

  const BrepSurfaceData* surface = nullptr;
  std::vector<Record> boundary_vertices;  // by vertex id, one per vertex
  std::set<int> equal_neighbours;         // adjacent surfaces equal to this one

  CylinderBoundary(const BrepSurfaceData& surface, DequeMesh& mesh);
};

// The record whose vertex is nearest to `point` (the first of equal distances) and its
// distance; `boundary` must have vertices.
std::pair<const CylinderBoundary::Record*, double> nearest_boundary_vertex(
    const CylinderBoundary& boundary, const Vec3& point);

class CylinderEndAligner {
 public:
  CylinderEndAligner(CylinderBoundary a, CylinderBoundary b, DequeMesh& mesh)
      : m_a(std::move(a)), m_b(std::move(b)), m_mesh(&mesh) {}

  // Joins the mutually nearest close end points of the two boundaries; false when a vertex
  // move failed.
  bool align();

  // No vertex of an equal neighbour of X (followed transitively) comes closer to the line
  // through V along d than T does.
  bool is_line_clear(const CylinderBoundary& X, const Vec3& V, const Vec3& d, const Vec3& T,
                     std::set<int>& visited) const;

  struct Choice {
    const CylinderBoundary::Record* moved = nullptr;
    const CylinderBoundary::Record* target = nullptr;
  };
  // Which of a (on the first boundary) and b moves onto the other; none when both were
  // joined before or both are blocked.
  std::optional<Choice> choose_moved_vertex(const CylinderBoundary::Record& a,
                                            const CylinderBoundary::Record& b) const;

 private:
  CylinderBoundary m_a;
  CylinderBoundary m_b;
  DequeMesh* m_mesh;
};

// Runs the alignment over every pair of the table whose cylinders may touch; false when a
// vertex move failed. A cancel request stops before the next surface and answers true.
bool align_cylinder_ends(CancelFlag cancel, CylinderPairTable& table, DequeMesh& mesh,
                         const NonContactPairs& separated);

}  // namespace KestGeometry

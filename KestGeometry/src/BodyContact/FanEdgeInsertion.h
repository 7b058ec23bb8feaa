#pragma once
// A generator edge cut into a cylinder face at an angle that the touching body's fan holds
// and this fan lacks: the crossing vertices on the face's two rungs, the new edge between
// them, and the strip of faces on both bodies cut along the same line.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class CylinderStripWalker;
class ContactSurfaceContext;
class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

// The edge of the gap after fan entry p cut at the angle of entry q of the other fan: the new
// edge's half-edge, null when it cannot be made (changes made before stay). `touched_faces`
// receives the cylinder faces beside the cut rungs; faces on `other_surface` are left alone.
DequeHalfedge* insert_fan_generator_edge(DequeMesh& mesh, const KestMath::Matrix4x4& frame,
                                         const AngularEdgeFan::Entry& p,
                                         const AngularEdgeFan::Entry& q,
                                         const AnalyticalSurfaceData& fan_surface,
                                         std::set<int>& touched_faces,
                                         ContactSurfaceContext* context, int other_surface,
                                         std::uint8_t mode);

class FanEdgeInserter {
 public:
  FanEdgeInserter(DequeMesh& mesh, const AnalyticalSurfaceData& fan_surface,
                  const KestMath::Matrix4x4& frame, std::set<int>& touched_faces,
                  int other_surface, ContactSurfaceContext* context, std::uint8_t mode);

  // Cuts the face of rungs a and b (a's end and b's origin on one face) along the generator
  // line at q's angle. Null when a rung is a generator, the strip at a cannot be walked, a
  // crossing vertex cannot be placed or the new edge is no generator.
  DequeHalfedge* insert_between(DequeHalfedge* a, DequeHalfedge* b, const AngularEdgeFan::Entry& q,
                                bool corner);
  // The point of the fan's circle at angle theta, in model coordinates.
  Vec3 circle_point(double theta) const;
  // The vertex where the generator line through P crosses e: V itself when it lies there and
  // may take the crossing, else a new vertex inserted on e. Null when there is no crossing.
  DequeVertex* place_crossing_vertex(const Vec3& P, DequeHalfedge* e, DequeVertex* V, int k,
                                     bool corner);
  // Collapses the thin free-form triangles across e that X lies on the edge of.
  void collapse_free_form_slivers(DequeHalfedge* e, const Vec3& X, const Vec3& n);
  // Inserts a vertex near X on the edge of the plane face across e that faces X.
  void insert_plane_offset_vertex(DequeHalfedge* e, const Vec3& X, const Vec3& n);

 private:
  DequeMesh& m_mesh;
  const AnalyticalSurfaceData& m_surface;
  KestMath::Matrix4x4 m_frame;
  std::set<int>& m_touched;
  int m_other_surface;
  ContactSurfaceContext* m_context;
  std::uint8_t m_mode;
  CylinderStripWalker* m_walker = nullptr;  // the walk of the current insertion
};

// Where the generator line through P (along `axis`) crosses the plane of e across its face,
// moved onto the seam at e; on the way V may be moved onto that point when it sits on a face
// of another coaxial cylinder than surface k. None when the line runs along that plane.
std::optional<Vec3> crossing_point_on_edge(DequeMesh& mesh, const DequeHalfedge& e, const Vec3& P,
                                           const Vec3& axis, DequeVertex& V, int k,
                                           std::uint8_t mode = 0);

// f.next runs back along f: the longer of the two is split at the shorter one's end and the
// out-and-back pair left is removed.
void remove_edge_spike(DequeMesh& mesh, DequeHalfedge* f);

struct FanVertexMerge {
  bool done = false;
  bool ok = true;
};

// Takes V as the crossing vertex on g's twin side: g's triangle opposite V is absorbed into
// the face across g, or the generator path from g to V is split at V.
FanVertexMerge merge_onto_fan_vertex(DequeMesh& mesh, DequeHalfedge* g, DequeVertex* V);

// Splits the generators that lead from a cylinder face to the face holding V at V.
class GeneratorPathSplitter {
 public:
  GeneratorPathSplitter(DequeMesh& mesh, const AnalyticalSurfaceData& surface)
      : m_mesh(mesh), m_surface(surface) {}

  struct Path {
    DequeHalfedge* end = nullptr;               // the half-edge of the last loop leaving V
    std::vector<DequeHalfedge*> crossings;      // the generators crossed, in order
  };
  std::optional<Path> find_path(DequeHalfedge* g, const DequeVertex& V) const;
  FanVertexMerge split_along_path(DequeHalfedge* g, DequeVertex* V);

 private:
  DequeMesh& m_mesh;
  const AnalyticalSurfaceData& m_surface;
};

}  // namespace KestGeometry

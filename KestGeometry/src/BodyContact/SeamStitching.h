#pragma once
// Seams where the contact edges of two bodies were glued, the repair of vertex rings after
// relinking, and the clean-up of shells and faces that the imprint left degenerate.

#include <map>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/PlanarImprint.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;

// Ordered ids of the half-edges of stitched seams, one set per detection attempt.
class SeamEdgeSet {
 public:
  explicit SeamEdgeSet(DequeMesh& mesh) : m_mesh(&mesh) {}
  void insert(int id) { m_ids.insert(id); }
  bool empty() const { return m_ids.empty(); }
  std::set<int>& ids() { return m_ids; }
  const std::set<int>& ids() const { return m_ids; }
  DequeMesh& mesh() const { return *m_mesh; }

 private:
  DequeMesh* m_mesh;
  std::set<int> m_ids;
};

// Retires the two half-edges of every overlap pair and twins their old twins across the
// bodies, registering both as seam edges.
void glue_overlap_pairs(SeamEdgeSet& seams, const ImprintResult& result);
// Cuts a spike left across p, or keeps p as a seam edge where the faces fold back (dot of
// the normals below -0.99); records a special electric edge where a conductor face meets an
// insulating one.
void register_seam_edge(SeamEdgeSet& seams, DequeHalfedge* p);
// Gives each separate fan of the listed half-edges around the vertex a vertex of its own;
// false when a ring walk passes 10000 steps.
bool split_vertex_rings(int vertex_id, const std::vector<DequeHalfedge*>& halfedges,
                        DequeMesh& mesh);
// h, or the first live half-edge after it along next; null when the deleted run cycles.
DequeHalfedge* first_live_halfedge(DequeHalfedge* h, const DequeMesh& mesh);
std::vector<DequeHalfedge*> live_halfedges(const std::vector<DequeHalfedge*>& halfedges,
                                           const DequeMesh& mesh);
// Removes the degenerate shells met by the seams, folded faces and two-edge faces; true.
bool finish_seams(SeamEdgeSet& seams);
void remove_folded_faces(DequeMesh& mesh);

// The surfaces of one connected shell, grouped by surface type and ordered by box volume.
class BodyInventory {
 public:
  struct Box {
    double min_x = 1.7976931348623157e308, max_x = -1.7976931348623157e308;
    double min_y = 1.7976931348623157e308, max_y = -1.7976931348623157e308;
    double min_z = 1.7976931348623157e308, max_z = -1.7976931348623157e308;
    double volume() const { return (max_x - min_x) * (max_y - min_y) * (max_z - min_z); }
    double half_diagonal() const;
  };
  struct SurfaceEntry {
    int surface = -1;
    std::set<int> faces;
    Box box;
  };
  struct VolumeLess {
    bool operator()(const SurfaceEntry& a, const SurfaceEntry& b) const {
      return a.box.volume() < b.box.volume();
    }
  };
  using EntrySet = std::multiset<SurfaceEntry, VolumeLess>;

  // Collects the shell of `start`; every half-edge id of its faces leaves `pending`.
  static BodyInventory build(DequeMesh& mesh, DequeHalfedge* start, std::set<int>& pending);
  // Removes the shell when every surface is degenerate: curved surfaces paired with a copy,
  // planes of degenerate faces without holes, thin cylinder strips. True when removed.
  bool remove_if_degenerate();
  const std::map<int, EntrySet>& groups() const { return m_groups; }

  // No face of the entry is thick: shorter side above 0.05 and long/short below 20.
  bool cylinder_faces_thin(const SurfaceEntry& entry) const;

 private:
  explicit BodyInventory(DequeMesh& mesh) : m_mesh(&mesh) {}
  const SurfaceEntry* find_matching_surface(const SurfaceEntry& e, const EntrySet& set) const;
  void remove_surface_faces(const SurfaceEntry& entry);

  DequeMesh* m_mesh;
  std::map<int, EntrySet> m_groups;
};

}  // namespace KestGeometry

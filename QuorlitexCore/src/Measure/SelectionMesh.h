#pragma once
// World-space copies of the faces that one measuring selection covers: one face group, one
// component's whole part or every face group of an electric net. Each copy is self-contained
// (its elements link only to each other) and element ids equal deque positions.

#include <deque>
#include <set>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {
class KestMesh;
}

namespace QuorlitexCore {

class ActiveSession;

struct SelectionMesh {
  KestUtil::BlockDeque<KestGeometry::DequeVertex> vertices;
  KestUtil::BlockDeque<KestGeometry::DequeHalfedge> halfedges;
  KestUtil::BlockDeque<KestGeometry::DequeFace> faces;

  SelectionMesh() = default;
  SelectionMesh(SelectionMesh&&) noexcept = default;
  SelectionMesh& operator=(SelectionMesh&&) noexcept = default;
  SelectionMesh(const SelectionMesh&) = delete;
  SelectionMesh& operator=(const SelectionMesh&) = delete;

  bool empty() const { return faces.empty(); }
};

// A part position placed by the component's transformation and then by its assembly's.
KestGeometry::Vec3 component_world_point(const KestGeometry::KestMesh& mesh, int component,
                                         const KestGeometry::Vec3& p);
// A part normal turned by the two rotation blocks only (not renormalised).
KestGeometry::Vec3 component_world_normal(const KestGeometry::KestMesh& mesh, int component,
                                          const KestGeometry::Vec3& n);

// Indices that name nothing give an empty mesh.
SelectionMesh surface_mesh(const KestGeometry::KestMesh& mesh, int global_brep);
SelectionMesh component_mesh(const KestGeometry::KestMesh& mesh, int component);
SelectionMesh electric_net_mesh(const KestGeometry::KestMesh& mesh, const std::set<int>& global_breps);

// The same on the active session's mesh; the net index names a net of the current domain.
SelectionMesh surface_mesh(const ActiveSession& session, int global_brep);
SelectionMesh component_mesh(const ActiveSession& session, int component);
SelectionMesh electric_net_mesh(const ActiveSession& session, int net);

}  // namespace QuorlitexCore

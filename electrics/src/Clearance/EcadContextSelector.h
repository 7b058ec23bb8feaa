#pragma once
// The context passes of a model with board-derived parts: a base pass over everything, then
// one pass per ECAD group in which only that group's ECAD Component parts take part. The
// selector holds the current pass and answers which faces and edges it excludes and whether
// two primitives lie in one ECAD group.
//
// current: -2 when there are no ECAD groups to separate (also after construction), -1 in the
// base pass, a group id (0 or more) in a group pass.

#include <optional>
#include <set>

#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestGeometry {
class KestMesh;
struct kest_Face;
struct kest_Halfedge;
}  // namespace KestGeometry

namespace KestElectrics {

struct EcadGroup {
  int group = -1;
  bool board_derived = false;
  friend bool operator==(const EcadGroup&, const EcadGroup&) = default;
};

class EcadContextSelector {
 public:
  // `enabled` false: no group passes. The mesh and ranges must outlive the selector.
  EcadContextSelector(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& virtual_net_ranges,
                      bool enabled);

  int baseContext() const { return m_has_ecad_groups ? -1 : -2; }
  // The group ids of the ECAD Component parts that are not wholly excluded.
  std::set<int> groups() const;
  void select(int value) {
    m_current = value;
    m_base_pass = value == -1;
  }
  int current() const { return m_current; }
  bool hasEcadGroups() const { return m_has_ecad_groups; }
  bool isGroupPass() const { return m_current >= 0; }
  bool isNotGroupPass() const { return m_current < 0; }

  // In a group pass, everything but the faces of that group's ECAD Component parts.
  bool isFaceExcluded(const KestGeometry::kest_Face& face) const;
  // In a group pass, every edge not between two faces of that group's components.
  bool isEdgeExcluded(const KestGeometry::kest_Halfedge& h) const;

  std::optional<EcadGroup> groupOfFace(const KestGeometry::kest_Face& face) const;
  std::optional<EcadGroup> groupOfEdge(const KestGeometry::kest_Halfedge& h) const;
  // Edges, faces and vertices (the first ECAD part met around it); none for others.
  std::optional<EcadGroup> groupOfPrimitive(EncodedPrimitive id) const;
  // Base pass only: both in one group, at least one of them board-derived.
  bool isWithinGroup(EncodedPrimitive a, EncodedPrimitive b) const;

 private:
  bool is_group_component(const KestGeometry::kest_Face& face) const;

  const KestGeometry::KestMesh& m_mesh;
  const VirtualNetRanges& m_ranges;
  bool m_has_ecad_groups = false;
  int m_current = -2;
  bool m_base_pass = false;
};

}  // namespace KestElectrics

#pragma once
// Border half-edge between an electric face and a face that is not electric. Identity and
// order use the half-edge id alone, so a set keeps the first record per half-edge.

namespace KestGeometry {

struct SpecialElectricEdge {
  int halfedge_id = -1;
  int component_index = -1;
  int surface_tag = -1;

  SpecialElectricEdge() = default;
  SpecialElectricEdge(int halfedge_id_, int component_index_, int surface_tag_)
      : halfedge_id(halfedge_id_), component_index(component_index_), surface_tag(surface_tag_) {}

  bool operator<(const SpecialElectricEdge& other) const { return halfedge_id < other.halfedge_id; }
};

}  // namespace KestGeometry

#pragma once
// A unit of conductive geometry of the model: faces of the combined mesh, global B-rep
// indices and electric edges (half-edge ids of the combined mesh). The model-wide list
// belongs to the session; nets refer to its entries.

#include "foundation/containers/SmallIdSet.h"

namespace KestElectrics {

// Tag of pairs of conductive element indices.
struct ConductiveElementPairType {};

class ConductiveElement {
 public:
  ConductiveElement() = default;
  ConductiveElement(KestUtil::SmallIdSet faces, KestUtil::SmallIdSet global_breps)
      : m_faces(std::move(faces)), m_global_breps(std::move(global_breps)) {}

  const KestUtil::SmallIdSet& faces() const { return m_faces; }
  KestUtil::SmallIdSet& faces() { return m_faces; }
  const KestUtil::SmallIdSet& global_breps() const { return m_global_breps; }
  KestUtil::SmallIdSet& global_breps() { return m_global_breps; }
  const KestUtil::SmallIdSet& electric_edges() const { return m_electric_edges; }
  KestUtil::SmallIdSet& electric_edges() { return m_electric_edges; }

  void add_global_brep(int index) { m_global_breps.insert(index); }
  void add_electric_edge(int halfedge) { m_electric_edges.insert(halfedge); }
  // Inserts all three of the other element's sets.
  void merge_from(const ConductiveElement& other) {
    m_faces.insert(other.m_faces.begin(), other.m_faces.end());
    m_global_breps.insert(other.m_global_breps.begin(), other.m_global_breps.end());
    m_electric_edges.insert(other.m_electric_edges.begin(), other.m_electric_edges.end());
  }

 private:
  KestUtil::SmallIdSet m_faces;
  KestUtil::SmallIdSet m_global_breps;
  KestUtil::SmallIdSet m_electric_edges;
};

}  // namespace KestElectrics

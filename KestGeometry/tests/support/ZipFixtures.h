#pragma once
// A part mesh built from triangles with its doctor and zipper, for the zipper stage tests.

#include <array>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {

struct ZipMesh {
  KestGeometry::DequeMesh mesh;
  KestGeometry::MeshDoctor doctor;
  KestGeometry::EdgeZipper& zipper = doctor.m_edge_zipper;
  std::set<int> zipped;

  explicit ZipMesh(const KestGeometry::PartSourceMesh& source) {
    doctor.set_mesh(&mesh);
    build_ok = mesh.initialize_from_body(source, doctor, -1) == 0;
  }
  ZipMesh(const std::vector<Vec3>& points, const std::vector<std::array<int, 3>>& triangles)
      : ZipMesh(triangle_source(points, triangles)) {}
  ZipMesh(const ZipMesh&) = delete;
  ZipMesh& operator=(const ZipMesh&) = delete;

  // The live half-edge from vertex a to vertex b; null when there is none.
  KestGeometry::DequeHalfedge* edge(int a, int b) {
    for (KestGeometry::DequeHalfedge& h : mesh.m_halfedges) {
      if (!mesh.is_halfedge_deleted(&h) && h.origin->id == a && h.target_vertex() != nullptr &&
          h.target_vertex()->id == b) {
        return &h;
      }
    }
    return nullptr;
  }
  // Twins two half-edges by hand (to take open edges out of a search).
  static void twin(KestGeometry::DequeHalfedge* a, KestGeometry::DequeHalfedge* b) {
    a->twin = b;
    b->twin = a;
  }
  void make_free_form() {
    for (KestGeometry::DequeFace& f : mesh.m_faces) f.surface_type = KestGeometry::Freeform;
  }

  bool build_ok = false;
};

}  // namespace KestGeometryTest

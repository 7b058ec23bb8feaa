/*
 * Builds surface points by pairing a position with the code of the mesh element it belongs to. The
 * face and edge forms store the caller's position as given, without projecting it; the vertex form
 * reads it from the mesh.
 */
#include "electrics/src/Creepage/Points/SurfacePoint.h"

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

SurfacePoint SurfacePoint::on_face(const KestGeometry::KestMesh& mesh, int face,
                                   const KestMath::Vec3Prototype<double>& position) {
  return {position, face_primitive(mesh, face)};
}

SurfacePoint SurfacePoint::on_edge(const KestGeometry::KestMesh& mesh, int halfedge,
                                   const KestMath::Vec3Prototype<double>& position) {
  return {position, edge_primitive(mesh, halfedge)};
}

SurfacePoint SurfacePoint::at_vertex(const KestGeometry::KestMesh& mesh, int vertex) {
  return {mesh.m_vertices[static_cast<std::size_t>(vertex)].position,
          vertex_primitive(mesh, vertex)};
}

}  // namespace KestElectrics

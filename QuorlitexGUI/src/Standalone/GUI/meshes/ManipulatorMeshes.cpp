/*
 * Fills six vertex arrays from mesh resources, draws them, and lends out copies of a finger mesh
 * held in main memory. Initialize comes first, with a current context, because the loads and draws
 * go through the GL functions it resolves. Release empties the arrays until the next Initialize.
 */
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"

#include "QuorlitexGUI/src/Standalone/GUI/meshes/MeshLoader.h"

namespace quorlitex {

bool ManipulatorMeshes::Initialize() {
  // Must precede the loads: each array keeps this object as its function table and creates its
  // buffers through it.
  initializeOpenGLFunctions();
  LoadOffMesh(this, QStringLiteral(":/Resources/sphere.off"), sphere);
  LoadOffMesh(this, QStringLiteral(":/Resources/plane.off"), plane);
  LoadOffMesh(this, QStringLiteral(":/Resources/position.off"), position);
  LoadOffMesh(this, QStringLiteral(":/Resources/rotation.off"), rotation);
  LoadOffMesh(this, QStringLiteral(":/Resources/cylinder.off"), cylinder);
  LoadOffMesh(this, QStringLiteral(":/Resources/arrow.off"), arrow);
  return BuildBuiltinMesh();
}

void ManipulatorMeshes::Release() {
  // Also makes the arrays forget the function table, so their later destructors make no GL calls.
  for (auto* vao : {&sphere, &plane, &position, &rotation, &cylinder, &arrow}) vao->release();
}

void ManipulatorMeshes::draw(VertexArrayObjectWithIndexBuffer& vao) {
  if (vao.GetName() == 0 || vao.GetIndexCount() == 0) return;
  glBindVertexArray(vao.GetName());
  // The null pointer means byte offset 0 in the array's element buffer; two triangles give a count
  // of 6.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(vao.GetIndexCount()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
}

bool ManipulatorMeshes::BuildBuiltinMesh() {
  builtin = build_test_finger_mesh();
  return true;
}

void ManipulatorMeshes::CopyBuiltinMesh(std::vector<KestMath::Vec3Prototype<double>>& vertices,
                                        std::vector<std::array<int, 3>>& triangles,
                                        std::vector<int>& triangle_surfaces,
                                        std::vector<KestGeometry::AnalyticalSurfaceData>& surfaces) const {
  if (&vertices != &builtin.vertices) vertices = builtin.vertices;
  if (&triangles != &builtin.triangles) triangles = builtin.triangles;
  if (&triangle_surfaces != &builtin.triangle_surfaces) triangle_surfaces = builtin.triangle_surfaces;
  if (&surfaces != &builtin.surfaces) surfaces = builtin.surfaces;
}

}  // namespace quorlitex

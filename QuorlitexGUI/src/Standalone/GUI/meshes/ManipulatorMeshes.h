#pragma once
// The small fixed meshes the tools draw in the 3D view (sphere, plane, position arrow,
// rotation ring, cylinder, arrow head), read from ":/Resources/*.off" into indexed vertex
// arrays, and the built-in test-finger mesh kept in main memory.

#include <QOpenGLExtraFunctions>

#include "QuorlitexGUI/src/Standalone/GUI/meshes/TestFingerMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"

namespace quorlitex {

class ManipulatorMeshes : protected QOpenGLExtraFunctions {
 public:
  // Loads the six meshes for the current context (a failed one stays empty and draws
  // nothing) and builds the built-in mesh; always true.
  bool Initialize();
  bool Reinitialize() { return Initialize(); }
  // Deletes the GL objects; the draws must not run until the next Initialize.
  void Release();

  // Bind the mesh's array and draw its triangles; the caller has bound a program.
  void DrawSphere() { draw(sphere); }
  void DrawPlane() { draw(plane); }
  void DrawPosition() { draw(position); }
  void DrawRotation() { draw(rotation); }
  void DrawCylinder() { draw(cylinder); }
  void DrawArrow() { draw(arrow); }

  bool BuildBuiltinMesh();
  // Assigns the built-in arrays to the caller's arrays.
  void CopyBuiltinMesh(std::vector<KestMath::Vec3Prototype<double>>& vertices,
                       std::vector<std::array<int, 3>>& triangles, std::vector<int>& triangle_surfaces,
                       std::vector<KestGeometry::AnalyticalSurfaceData>& surfaces) const;

  // Index counts (three per drawn triangle).
  unsigned SphereIndexCount() const { return sphere.GetIndexCount(); }
  unsigned PlaneIndexCount() const { return plane.GetIndexCount(); }
  unsigned PositionIndexCount() const { return position.GetIndexCount(); }
  unsigned RotationIndexCount() const { return rotation.GetIndexCount(); }
  unsigned CylinderIndexCount() const { return cylinder.GetIndexCount(); }
  unsigned ArrowIndexCount() const { return arrow.GetIndexCount(); }

 private:
  void draw(VertexArrayObjectWithIndexBuffer& vao);

  VertexArrayObjectWithIndexBuffer sphere;
  VertexArrayObjectWithIndexBuffer plane;
  VertexArrayObjectWithIndexBuffer position;
  VertexArrayObjectWithIndexBuffer rotation;
  VertexArrayObjectWithIndexBuffer cylinder;
  VertexArrayObjectWithIndexBuffer arrow;
  TestFingerMesh builtin;
};

}  // namespace quorlitex

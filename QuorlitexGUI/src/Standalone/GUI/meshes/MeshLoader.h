#pragma once
// Reads the manipulator meshes: a strict line-based subset of the OFF format, with one unit
// normal per vertex, and the upload of such a mesh into an indexed vertex array.

#include <QString>

#include <array>
#include <vector>

#include "foundation/math/Vector.h"

class QOpenGLExtraFunctions;

namespace quorlitex {

class VertexArrayObjectWithIndexBuffer;

// Header ending in "OFF"; "V F E" with nothing after E; V vertex lines "x y z ..."; F face
// lines "n i0 ... ": triangles as they are, quadrilaterals as two triangles, other faces
// skipped. Normals are the area-weighted sums of the adjacent triangle normals, normalised (a
// vertex of no triangle keeps the zero vector). False after a logged warning ("Could not open
// '<path>'." or "Error parsing .off file (line N).") on channel "Quorlitex"; a header shorter
// than three characters, a negative count and a face index outside the vertices are format
// errors of their line.
bool ParseOffFile(const QString& path, std::vector<KestMath::Vec3Prototype<double>>& vertices,
                  std::vector<KestMath::Vec3Prototype<double>>& normals,
                  std::vector<std::array<int, 3>>& triangles);

// Reads the file and uploads positions (location 0), normals (location 1) and the triangle
// indices into `vao`, replacing its GL objects. On a read failure logs "Could not load
// '<path>'." and leaves `vao` untouched. The context must be current.
bool LoadOffMesh(QOpenGLExtraFunctions* functions, const QString& path, VertexArrayObjectWithIndexBuffer& vao);

}  // namespace quorlitex

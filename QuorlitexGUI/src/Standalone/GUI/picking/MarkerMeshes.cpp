/*
 * Builds unit-sized sphere and cylinder meshes on the CPU, uploads them once per GL context and
 * draws them as markers through a model matrix. The builders fill a MarkerGeometry, InitializeGL
 * hands these to the vertex array objects, and the Draw methods scale the shared meshes by a
 * radius computed anew from the camera on each call. InitializeGL has to run first with a current
 * context; until then, and after ReleaseGL, glReady makes the marker draws return early.
 */
#include "QuorlitexGUI/src/Standalone/GUI/picking/MarkerMeshes.h"

#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"

namespace quorlitex {

namespace {

using Vec3d = KestMath::Vec3Prototype<double>;
using F3 = VertexArrayObject::Float3;

constexpr int kRings = 32;
constexpr int kSegments = 64;
// One step serves both angles: 32 rings cover pi from pole to pole and 64 segments cover 2 pi
// around.
constexpr float kStep = 0.09817477f;  // pi / 32

// Vertex 0 is the top pole and rings count from 1. The modulo closes a ring: ring_vertex(1, 64) is
// 1 again. The last ring, 31, ends at 1984, so the bottom pole is 1985.
int ring_vertex(int ring, int k) { return 1 + kSegments * (ring - 1) + (k % kSegments); }
constexpr int kBottomPole = 1 + kSegments * (kRings - 1);

QVector3D to_q(const Vec3d& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

}  // namespace

MarkerGeometry BuildSolidSphere() {
  MarkerGeometry g;
  g.positions.push_back({0, 1, 0});
  for (int j = 1; j < kRings; ++j) {
    const float s = std::sin(j * kStep), c = std::cos(j * kStep);
    for (int k = 0; k < kSegments; ++k)
      g.positions.push_back({std::cos(k * kStep) * s, c, std::sin(k * kStep) * s});
  }
  g.positions.push_back({0, -1, 0});
  // On a unit sphere about the origin the outward normal equals the position.
  g.normals = g.positions;
  auto tri = [&](int a, int b, int c) {
    g.indices.insert(g.indices.end(), {unsigned(a), unsigned(b), unsigned(c)});
  };
  // Triangles run counter-clockwise seen from outside, here and below; swapping two corners would
  // turn a face inward for back-face culling.
  for (int k = 0; k < kSegments; ++k) tri(0, ring_vertex(1, k + 1), ring_vertex(1, k));
  for (int j = 1; j < kRings - 1; ++j) {
    for (int k = 0; k < kSegments; ++k) {
      tri(ring_vertex(j, k), ring_vertex(j + 1, k + 1), ring_vertex(j + 1, k));
      tri(ring_vertex(j, k), ring_vertex(j, k + 1), ring_vertex(j + 1, k + 1));
    }
  }
  for (int k = 0; k < kSegments; ++k)
    tri(kBottomPole, ring_vertex(kRings - 1, k), ring_vertex(kRings - 1, k + 1));
  return g;
}

// Leaves the normals empty, which upload takes as the sign to set positions only. The vertex order
// must stay that of the solid sphere, since the lines use ring_vertex as well.
MarkerGeometry BuildWireSphere() {
  MarkerGeometry g;
  g.positions = BuildSolidSphere().positions;
  auto line = [&](int a, int b) { g.indices.insert(g.indices.end(), {unsigned(a), unsigned(b)}); };
  for (int k = 0; k < kSegments; k += 8) {
    int previous = 0;
    for (int j = 1; j < kRings; ++j) {
      line(previous, ring_vertex(j, k));
      previous = ring_vertex(j, k);
    }
    line(previous, kBottomPole);
  }
  // These rings lie in pairs around the equator, ring 16: 3 and 9 steps to each side.
  for (int ring : {7, 13, 19, 25})
    for (int k = 0; k < kSegments; ++k) line(ring_vertex(ring, k), ring_vertex(ring, k + 1));
  return g;
}

MarkerGeometry BuildCylinder() {
  MarkerGeometry g;
  for (float y : {1.0f, -1.0f}) {
    // Runs to 64 inclusive and so repeats the seam vertex, giving 65 per ring. The lower ring thus
    // starts at index 65, and t + 1 needs no wrap: at i = 63 it is 64, still in the upper ring.
    for (int i = 0; i <= kSegments; ++i) {
      const float c = std::cos(i * kStep), s = std::sin(i * kStep);
      g.positions.push_back({c, y, s});
      g.normals.push_back({c, 0, s});
    }
  }
  for (int i = 0; i < kSegments; ++i) {
    const unsigned t = unsigned(i), b = unsigned(kSegments + 1 + i);
    g.indices.insert(g.indices.end(), {t, t + 1, b, t + 1, b + 1, b});
  }
  return g;
}

// Projects p and p + up and compares their y after the perspective divide. If that step moves y by
// 0.25, the result is 2: a length of 2 along up then spans 0.5 in normalized device coordinates.
double MarkerScreenScale(const QMatrix4x4& m, const Vec3d& up, const Vec3d& p) {
  const QVector4D q = m * QVector4D(to_q(p), 1.0f);
  const QVector4D q2 = m * QVector4D(to_q(p + up), 1.0f);
  return 0.5 / (double(q2.y()) / q2.w() - double(q.y()) / q.w());
}

double MarkerRadiusFactor(int kind) { return kind == 1 ? 0.015 : 0.02; }
int MarkerState(int kind) { return kind == 1 ? 5 : 2; }

// The two points must differ, because the direction is found by dividing by their distance.
MarkerLine PlaceMarkerLine(const Vec3d& first, const Vec3d& second, bool infinite, double r) {
  MarkerLine line{first, second, {}};
  if (infinite) {
    const Vec3d d = (second - first).normalized();
    line.a = first - d * 10000.0;
    line.b = second + d * 10000.0;
  }
  const Vec3d v = line.b - line.a;
  const double length = v.length();
  const Vec3d e = v / length;
  // Rounding can push e.y just past 1, where acos would give NaN, hence the clamp.
  const double angle = std::acos(std::clamp(e.y, -1.0, 1.0)) * 180.0 / M_PI;
  const Vec3d axis = KestMath::rotation_axis(Vec3d{0, 1, 0}, e);
  // Qt multiplies each call on the right, so a vertex is scaled first, then rotated, then moved.
  // For a line from (0,0,0) to (4,0,0) the centre is (2,0,0), the angle 90 degrees and the y scale
  // 2, half the length, as the mesh is 2 high.
  line.cylinder.translate(to_q(line.a + v * 0.5));
  line.cylinder.rotate(static_cast<float>(angle), to_q(axis));
  line.cylinder.scale(static_cast<float>(r), static_cast<float>(length / 2), static_cast<float>(r));
  return line;
}

// --- Picking's marker meshes ---

namespace {

void upload(QOpenGLExtraFunctions* f, VertexArrayObjectWithIndexBuffer& vao,
            const MarkerGeometry& g) {
  vao.Initialize(f);
  vao.AddVec3Attribute(0, g.positions, GL_STATIC_DRAW);
  if (!g.normals.empty()) {
    // Attributes 3, 4 and 6 are the same for the whole mesh but still need one entry per vertex,
    // because indexed drawing reads them by vertex.
    const std::size_t n = g.positions.size();
    vao.AddVec3Attribute(1, g.normals, GL_STATIC_DRAW);
    vao.AddVec3Attribute(3, std::vector<F3>(n, F3{0, 0, 0}), GL_STATIC_DRAW);
    vao.AddIntAttribute(4, std::vector<std::int32_t>(n, -1), GL_STATIC_DRAW);
    vao.AddIntAttribute(6, std::vector<std::int32_t>(n, -1), GL_STATIC_DRAW);
  }
  vao.SetIndices(g.indices);
}

}  // namespace

void Picking::InitializeGL() {
  initializeOpenGLFunctions();
  upload(this, solidSphere, BuildSolidSphere());
  upload(this, wireSphere, BuildWireSphere());
  upload(this, cylinder, BuildCylinder());
  glReady = true;
}

void Picking::ReleaseGL() {
  solidSphere.release();
  wireSphere.release();
  cylinder.release();
  glReady = false;
}

void Picking::DrawMesh(const VertexArrayObjectWithIndexBuffer& mesh, GLenum primitive) {
  glBindVertexArray(mesh.GetName());
  // The null pointer is a byte offset of 0 into the index buffer bound with the vertex array.
  glDrawElements(primitive, static_cast<GLsizei>(mesh.GetIndexCount()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
}

void Picking::DrawMarkerMesh(bool lines) {
  if (!glReady) return;
  if (lines) {
    DrawMesh(wireSphere, GL_LINES);
  } else {
    DrawMesh(solidSphere, GL_TRIANGLES);
  }
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
    log->check_gl_error("QuorlitexGUI/src/Standalone/GUI/picking", __LINE__);
}

// setUniformValue acts on the bound program, so the caller must have bound it before this call.
void Picking::DrawPointMarker(QOpenGLShaderProgram& program, int kind, const Vec3d& point) {
  if (!glReady || !markerCamera) return;
  const double r = MarkerRadiusFactor(kind) *
                   MarkerScreenScale(markerCamera->GetViewProjection(), markerCamera->GetUp(), point);
  QMatrix4x4 model;
  model.translate(to_q(point));
  model.scale(static_cast<float>(r));
  program.setUniformValue("virtual_net_state", MarkerState(kind));
  program.setUniformValue("stencilComponent", 0);
  program.setUniformValue("model", model);
  DrawMesh(solidSphere, GL_TRIANGLES);
}

void Picking::DrawMarker(QOpenGLShaderProgram& program, int kind, const Vec3d& first,
                         const Vec3d& second, bool infinite) {
  if (!glReady || !markerCamera) return;
  const QMatrix4x4 vp = markerCamera->GetViewProjection();
  const Vec3d& up = markerCamera->GetUp();
  // The smaller scale belongs to the end nearer the camera in a perspective view and gives the
  // whole line one radius. It is taken from the given points, before an infinite line is extended.
  const double r = MarkerRadiusFactor(kind) *
                   std::min(MarkerScreenScale(vp, up, first), MarkerScreenScale(vp, up, second));
  const MarkerLine line = PlaceMarkerLine(first, second, infinite, r);
  program.setUniformValue("virtual_net_state", MarkerState(kind));
  program.setUniformValue("stencilComponent", 0);
  // Spheres of the same radius cover the cylinder's open ends.
  for (const Vec3d& end : {line.a, line.b}) {
    QMatrix4x4 model;
    model.translate(to_q(end));
    model.scale(static_cast<float>(r));
    program.setUniformValue("model", model);
    DrawMesh(solidSphere, GL_TRIANGLES);
  }
  program.setUniformValue("model", line.cylinder);
  DrawMesh(cylinder, GL_TRIANGLES);
}

}  // namespace quorlitex

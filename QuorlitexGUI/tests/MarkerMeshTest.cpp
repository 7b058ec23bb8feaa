/*
 * Checks the marker meshes from their raw numbers up to drawn pixels. The first tests need no
 * OpenGL: they compare the sizes, winding, scale and placement with values worked out by hand. The
 * drawing tests create a context, draw through Picking into a framebuffer with small shaders that
 * paint red on white, and read pixels back. Picking draws only between InitializeGL and ReleaseGL,
 * both called while the context exists; outside that span its mesh drawing does nothing, until
 * RestoreGL brings the meshes back.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <cmath>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/picking/MarkerMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex {
namespace {

using Vec3d = KestMath::Vec3d;

TEST(MarkerMeshTest, MeshSizes) {
  struct Case {
    const char* name;
    MarkerGeometry g;
    std::size_t vertices, primitives, per_primitive;
  };
  // The solid sphere has 31 rings of 64 vertices and two poles: 31 * 64 + 2 = 1986. Its triangles
  // are 64 at each pole and two for each of the 30 * 64 quads between rings: 128 + 3840 = 3968.
  // The cylinder is the side alone: two rings of 65 vertices and 64 quads, so 130 and 128.
  const Case cases[] = {{"solid sphere", BuildSolidSphere(), 1986, 3968, 3},
                        {"wire sphere", BuildWireSphere(), 1986, 8 * 32 + 4 * 64, 2},
                        {"cylinder", BuildCylinder(), 130, 128, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.g.positions.size(), c.vertices);
    EXPECT_EQ(c.g.indices.size(), c.primitives * c.per_primitive);
    // An index at or past the vertex count would read outside the vertex buffer. The winding loop
    // below also uses the sphere's indices as subscripts.
    for (unsigned i : c.g.indices) ASSERT_LT(i, c.vertices);
    // Normals are optional, but when a mesh has them there must be one for each vertex.
    if (!c.g.normals.empty()) EXPECT_EQ(c.g.normals.size(), c.vertices);
  }
  const auto sphere = BuildSolidSphere();
  // The radius has to be 1, so that the scale in a model matrix is directly the radius drawn.
  for (const auto& p : sphere.positions)
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 1e-6);
  // Ring 1, longitude 0 sits at index 1; the bottom pole is last.
  EXPECT_NEAR(sphere.positions[1].x, std::sin(0.09817477f), 1e-6);
  // The top pole takes index 0 and the 31 rings take 1 to 1984, which leaves 1985 for the bottom
  // pole.
  EXPECT_EQ(sphere.positions[1985].y, -1.0f);
  // Every triangle of the sphere faces outwards (counter-clockwise seen from outside).
  for (std::size_t t = 0; t < sphere.indices.size(); t += 3) {
    const auto& a = sphere.positions[sphere.indices[t]];
    const auto& b = sphere.positions[sphere.indices[t + 1]];
    const auto& c = sphere.positions[sphere.indices[t + 2]];
    const Vec3d u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec3d n = Vec3d::cross(u, v);
    // The sphere is centred on the origin, so corner a itself points outwards, and the face normal
    // must not point against it. The small negative limit allows for rounding.
    ASSERT_GT(n.x * a.x + n.y * a.y + n.z * a.z, -1e-9) << t / 3;
  }
  const auto cylinder = BuildCylinder();
  // Vertex 64 repeats vertex 0 at the seam, which is why a ring of 64 segments has 65 vertices and
  // the bottom ring starts at 65.
  EXPECT_EQ(cylinder.positions[64].x, cylinder.positions[0].x);  // the ring closes
  EXPECT_EQ(cylinder.positions[65].y, -1.0f);
}

// Checks the scale that cancels perspective, and the radius factors and states of the two marker
// kinds.
TEST(MarkerMeshTest, ScreenScaleGrowsWithDepthAndLinesUseTheSmallerSize) {
  QMatrix4x4 vp;
  // There is no view matrix, so the eye is at the origin looking along -z, and z = -10 is a depth
  // of 10. The vertical angle of 45 degrees gives the 22.5 used below.
  vp.perspective(45.0f, 1.0f, 0.1f, 1000.0f);
  const Vec3d up{0, 1, 0};
  const double near_scale = MarkerScreenScale(vp, up, {0, 0, -10});
  const double far_scale = MarkerScreenScale(vp, up, {0, 0, -40});
  // Four times deeper needs four times the model size for the same screen size.
  EXPECT_NEAR(far_scale / near_scale, 4.0, 1e-3);
  // Half the view height at depth 10 is 10 * tan(22.5°) = 4.14. The scale is half of that, 2.07, a
  // quarter of the full height.
  EXPECT_NEAR(near_scale, 0.5 * 10 * std::tan(22.5 * M_PI / 180), 1e-3);
  EXPECT_EQ(MarkerRadiusFactor(0), 0.02);
  EXPECT_EQ(MarkerRadiusFactor(1), 0.015);
  EXPECT_EQ(MarkerState(0), 2);
  EXPECT_EQ(MarkerState(1), 5);
}

// The matrix has to map the unit cylinder, whose axis runs from y = -1 to y = 1, so that -1 lands
// on the first point and 1 on the second. A line along y is a case of its own, because the
// cylinder's axis is already parallel to it, or exactly opposite.
TEST(MarkerMeshTest, LinePlacement) {
  // Upright lines: the cylinder's axis stays on y, upwards or turned over.
  for (const auto& [first, second] :
       {std::pair{Vec3d{1, 0, 0}, Vec3d{1, 4, 0}}, std::pair{Vec3d{1, 4, 0}, Vec3d{1, 0, 0}}}) {
    const MarkerLine line = PlaceMarkerLine(first, second, false, 0.5);
    const QVector3D top = line.cylinder.map(QVector3D(0, 1, 0));
    const QVector3D bottom = line.cylinder.map(QVector3D(0, -1, 0));
    EXPECT_NEAR(top.x(), 1.0f, 1e-5);
    EXPECT_NEAR(top.y(), second.y, 1e-5);
    EXPECT_NEAR(bottom.y(), first.y, 1e-5);
    // (1, 0, 0) lies on the cylinder's surface at half height, so its distance from the line's
    // midpoint (1, 2, 0) is the radius, whichever way the line runs.
    EXPECT_NEAR(line.cylinder.map(QVector3D(1, 0, 0)).distanceToPoint(QVector3D(1, 2, 0)), 0.5f,
                1e-5);
  }
  // A slanted finite line ends at its points; an infinite one 10000 units beyond both.
  const Vec3d a{0, 0, 0}, b{3, 0, 4};
  const MarkerLine finite = PlaceMarkerLine(a, b, false, 1.0);
  EXPECT_NEAR(finite.cylinder.map(QVector3D(0, 1, 0)).distanceToPoint(QVector3D(3, 0, 4)), 0, 1e-4);
  // The direction is (3, 0, 4) / 5 = (0.6, 0, 0.8). 10000 units along it are (6000, 0, 8000), so a
  // moves to (-6000, 0, -8000) and b to (6003, 0, 8004).
  const MarkerLine infinite = PlaceMarkerLine(a, b, true, 1.0);
  EXPECT_NEAR(infinite.a.x, -6000, 1e-9);
  EXPECT_NEAR(infinite.b.z, 4 + 8000, 1e-9);
  // The tolerance is wider here because the mapped point is made of floats, which are about 0.0005
  // apart near 8000.
  EXPECT_NEAR(infinite.cylinder.map(QVector3D(0, -1, 0)).distanceToPoint(QVector3D(-6000, 0, -8000)),
              0, 0.05);
}

TEST(MarkerMeshTest, DrawingBeforeInitializationTouchesNoOpenGl) {
  // No context exists here: any OpenGL call would crash.
  Picking picking(nullptr, nullptr, nullptr);
  EXPECT_FALSE(picking.IsGLReady());
  // Both the solid and the line branch have to return early. Coming back from the calls is the
  // whole check.
  picking.DrawMarkerMesh(true);
  picking.DrawMarkerMesh(false);
}

// Follows the meshes through their life: initialized, drawn, released, drawn without effect,
// restored and drawn again.
TEST(MarkerMeshTest, SolidSphereIsDrawnAndReleased) {
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  QOpenGLFramebufferObject target(64, 64, QOpenGLFramebufferObject::Depth);
  ASSERT_TRUE(target.bind());
  QOpenGLShaderProgram program;
  // Positions are read from attribute location 0, so the marker meshes must supply them there.
  // There is no projection: model space scaled by the matrix is already clip space.
  ASSERT_TRUE(program.addShaderFromSourceCode(
      QOpenGLShader::Vertex,
      "#version 330 core\nlayout(location = 0) in vec3 p; uniform mat4 model;\n"
      "void main() { gl_Position = model * vec4(p, 1.0); }\n"));
  ASSERT_TRUE(program.addShaderFromSourceCode(
      QOpenGLShader::Fragment,
      "#version 330 core\nout vec4 c; void main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n"));
  ASSERT_TRUE(program.link());
  auto* f = gl.functions();
  Picking picking(nullptr, nullptr, nullptr);
  picking.InitializeGL();
  ASSERT_TRUE(picking.IsGLReady());
  EXPECT_EQ(picking.GetSolidSphere().GetIndexCount(), 3968u * 3);
  // Clears before each draw, so an image shows only its own call. The program is bound out here,
  // and DrawMarkerMesh draws with whichever one is current.
  auto draw = [&](bool lines) {
    f->glViewport(0, 0, 64, 64);
    f->glClearColor(1, 1, 1, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    program.bind();
    QMatrix4x4 model;
    // Radius 0.5 in clip space is 16 of the 64 pixels, so the disc spans about 16 to 48 around the
    // centre.
    model.scale(0.5f);
    program.setUniformValue("model", model);
    picking.DrawMarkerMesh(lines);
    program.release();
    return target.toImage();
  };
  QImage image = draw(false);
  EXPECT_EQ(image.pixelColor(32, 32), QColor(255, 0, 0));
  // 12 pixels left of the centre is still inside the radius of 16, while (2, 2) lies far outside
  // it.
  EXPECT_EQ(image.pixelColor(20, 32), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(2, 2), QColor(255, 255, 255));
  image = draw(true);  // the wire sphere leaves most of the disc empty
  // About 11 pixels from the centre, so the solid sphere would cover it; it falls between the
  // wires.
  EXPECT_EQ(image.pixelColor(24, 24), QColor(255, 255, 255));
  EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
  picking.ReleaseGL();
  EXPECT_FALSE(picking.IsGLReady());
  EXPECT_EQ(picking.GetSolidSphere().GetName(), 0u);
  // Drawing after the release must leave the clear colour in the middle.
  image = draw(false);
  EXPECT_EQ(image.pixelColor(32, 32), QColor(255, 255, 255));
  picking.RestoreGL();
  EXPECT_EQ(draw(false).pixelColor(32, 32), QColor(255, 0, 0));
  target.release();
}

// Width in pixels of the red run through the row of the image.
int red_run(const QImage& image, int row) {
  // Counts each pure red pixel in the row, gaps included, so it is a width only while the row
  // crosses a single unbroken shape.
  int run = 0;
  for (int x = 0; x < image.width(); ++x)
    if (image.pixelColor(x, row) == QColor(255, 0, 0)) ++run;
  return run;
}

// Draws the same marker at two depths through a real camera and compares the pixel widths.
TEST(MarkerMeshTest, MarkersKeepTheirScreenSizeAtEveryDepth) {
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  auto* f = gl.functions();
  QOpenGLFramebufferObject target(800, 800, QOpenGLFramebufferObject::Depth);
  ASSERT_TRUE(target.bind());
  QOpenGLShaderProgram program;
  ASSERT_TRUE(program.addShaderFromSourceCode(
      QOpenGLShader::Vertex,
      "#version 330 core\nlayout(location = 0) in vec3 p; uniform mat4 model, view, proj;\n"
      "void main() { gl_Position = proj * view * model * vec4(p, 1.0); }\n"));
  // The two uniforms are multiplied by 0.0: the shader refers to the names, yet the colour stays
  // pure red, which red_run needs.
  ASSERT_TRUE(program.addShaderFromSourceCode(
      QOpenGLShader::Fragment,
      "#version 330 core\nuniform int virtual_net_state; uniform int stencilComponent;\n"
      "out vec4 c; void main() { c = vec4(1.0, 0.0, float(virtual_net_state + stencilComponent) "
      "* 0.0, 1.0); }\n"));
  ASSERT_TRUE(program.link());
  Camera camera;
  KestMath::BoundingBox box;
  box.extend({-10, -10, -10});
  box.extend({10, 10, 10});
  // The eye is at z = 20 looking along -z, so the markers at z = 10 and z = -10 are 10 and 30
  // units away.
  camera.RestoreFromModel(box, {Vec3d{0, 0, 20}, Vec3d{0, 0, -1}, Vec3d{1, 0, 0}, Vec3d{0, 1, 0}});
  camera.Update();
  Picking picking(nullptr, nullptr, nullptr);
  // Picking gets the address of a local, so the camera is declared first and outlives it.
  picking.SetCamera(&camera);
  picking.InitializeGL();
  // The camera's matrices are set while the program is bound and before the marker is drawn, since
  // the vertex shader combines them with the marker's model matrix.
  auto draw = [&](auto&& marker) {
    f->glViewport(0, 0, 800, 800);
    f->glClearColor(1, 1, 1, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glEnable(GL_DEPTH_TEST);
    program.bind();
    camera.SetShaderMatrices(program);
    marker();
    program.release();
    return target.toImage();
  };
  // Kind 0: radius 0.02 of a quarter of the view height, 8 pixels across at 800 pixels.
  const int near_run = red_run(draw([&] { picking.DrawPointMarker(program, 0, {0, 0, 10}); }), 400);
  // Three times as deep as the first marker: without the compensating scale it would be under 3
  // pixels wide. Both lie on the view axis, hence the middle row, 400.
  const int far_run = red_run(draw([&] { picking.DrawPointMarker(program, 0, {0, 0, -10}); }), 400);
  EXPECT_NEAR(near_run, 8, 1);
  EXPECT_NEAR(far_run, near_run, 1);
  // Kind 1 is smaller: 0.015.
  EXPECT_NEAR(red_run(draw([&] { picking.DrawPointMarker(program, 1, {0, 0, -10}); }), 400), 6,
              1);
  // A line from near to far is drawn through the view's centre.
  const QImage line =
      draw([&] { picking.DrawMarker(program, 0, {-5, 0, 10}, {5, 0, -10}, false); });
  // The line lies in the plane y = 0 and so runs along the middle row. More than 10 pixels is
  // wider than a point marker's 8, so the red has to come from the line itself.
  EXPECT_GT(red_run(line, 400), 10);
  picking.ReleaseGL();
  target.release();
}

}  // namespace
}  // namespace quorlitex

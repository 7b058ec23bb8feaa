#pragma once
// What the 3D view asks of the renderer of the session's parts and virtual nets.

class QOpenGLShaderProgram;

namespace quorlitex {

class SceneObjectRenderer {
 public:
  virtual ~SceneObjectRenderer() = default;
  // The GPU buffers of the session exist.
  virtual bool IsReady() const = 0;
  // The visibility state shows a transparent component or virtual net.
  virtual bool HasTransparentObjects() const { return false; }
  // filter: 0 opaque objects, 2 transparent ones, 3 every visible one.
  virtual void Draw(QOpenGLShaderProgram& program, int filter) = 0;
  virtual void DrawPolygonOutlines(QOpenGLShaderProgram& program) = 0;
  // Hovered or selected parts are shown with an outline.
  virtual bool HasHighlightedObjects() const { return false; }
  // The highlighted parts; stage 0 writes their depth, stage 1 draws their outline.
  virtual void DrawHighlighted(QOpenGLShaderProgram& program, int stage) {
    (void)program;
    (void)stage;
  }
};

}  // namespace quorlitex

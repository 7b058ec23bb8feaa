#pragma once
// The path window: keeps the selected path visible through the geometry in front of it.
// Two depth images of a thin tube about the path (its nearest and farthest depth per pixel)
// let the scene programs drop the fragments in front of the tube and, inside it, all but the
// faces the path ends lie on. The components and nets that may hide the path are found by
// casting rays from the eye to points along the path every frame.

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "electrics/src/Primitives/PathSegment.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Camera;
class FrameBufferObject;
class ManipulatorMeshes;

class PathStencil : protected QOpenGLExtraFunctions {
 public:
  static constexpr std::size_t kMaxFaces = 128;

  // `uses_face_ids` tells whether the scene draws combined-mesh face ids (the computational
  // display) or global B-rep surface ids.
  PathStencil(const QuorlitexCore::ActiveSession& session, ManipulatorMeshes& meshes,
              std::function<bool()> uses_face_ids = {});
  ~PathStencil();
  PathStencil(const PathStencil&) = delete;
  PathStencil& operator=(const PathStencil&) = delete;

  // The context must be current.
  void Initialize(int width, int height);
  void Reinitialize() { Initialize(width, height); }
  void ReleaseGL();
  void Resize(int width, int height);
  // Initialises on first use and follows a change of the view's render size.
  void EnsureSize(int width, int height);

  // An empty list switches the stencil off.
  void SetPaths(const std::vector<KestElectrics::PathSegment>& segments);
  void Clear();
  void UpdateStencilFaces();
  // The two depth passes and the occluder sets; nothing while off.
  void Render(const Camera& camera);
  void SetUniforms(QOpenGLShaderProgram& program);

  bool IsStencilComponent(int component) const;
  bool IsStencilVirtualNet(int net) const;

  bool IsOn() const { return !segments.empty(); }
  const std::vector<int>& GetStencilFaces() const { return stencilFaces; }
  const std::set<int>& GetStencilComponents() const { return stencilComponents; }
  const std::set<int>& GetStencilNets() const { return stencilNets; }
  FrameBufferObject* GetNearDepth() const { return nearDepth.get(); }
  FrameBufferObject* GetFarDepth() const { return farDepth.get(); }

  // The points the occluders are searched for: per segment 2 + floor(2 L) evenly spaced
  // points, both ends included.
  static std::vector<KestMath::Vec3Prototype<double>> SamplePoints(
      const std::vector<KestElectrics::PathSegment>& segments);
  // Recomputes the occluder sets from the eye (the ray origin of each point).
  void UpdateOccluders(const Camera& camera);

  // Ten times the radius of the drawn path tubes and spheres.
  float path_thickness = 2.0f;

 private:
  void drawTubes(const Camera& camera);

  const QuorlitexCore::ActiveSession& session;
  ManipulatorMeshes& meshes;
  std::function<bool()> usesFaceIds;
  std::vector<KestElectrics::PathSegment> segments;
  std::vector<int> stencilFaces;
  std::set<int> stencilComponents;
  std::set<int> stencilNets;
  int width = 1;
  int height = 1;
  std::unique_ptr<FrameBufferObject> farDepth;
  std::unique_ptr<FrameBufferObject> nearDepth;
  std::unique_ptr<QOpenGLShaderProgram> program;
  bool initialized = false;
};

}  // namespace quorlitex

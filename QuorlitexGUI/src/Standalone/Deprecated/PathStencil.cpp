/*
 * Turns a list of path segments into what the scene programs need to keep the path in view.
 * SetPaths stores the segments and at once works out the ids of the faces their ends touch. Render
 * draws tubes about the segments into two depth targets and then refreshes the sets of hiding
 * components and nets, so these follow the camera. SetUniforms hands the faces and depth images to
 * a scene program, so it belongs after Render in a frame. An empty segment list is the off state
 * that the drawing and query methods test for, and the GL objects must have been made by
 * Initialize or EnsureSize first.
 */
#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"

#include <QMatrix4x4>

#include <cmath>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

using Vec3 = KestMath::Vec3Prototype<double>;

// Geometry is computed in double and narrowed to Qt's float vectors only for drawing.
QVector3D to_q(const Vec3& v) { return QVector3D(float(v.x), float(v.y), float(v.z)); }

// Whether the sight segment from `from` to `to` crosses the convex plane polygon.
bool crosses_polygon(const std::vector<Vec3>& polygon, const Vec3& from, const Vec3& to) {
  if (polygon.size() < 3) return false;
  // The first three corners give the plane. If they lie on one line the normal is zero and the
  // test below ends with false.
  const Vec3 n = Vec3::cross(polygon[1] - polygon[0], polygon[2] - polygon[0]);
  const double denom = Vec3::dot(n, to - from);
  if (std::abs(denom) < 1e-300) return false;
  const double t = Vec3::dot(n, polygon[0] - from) / denom;
  // The plane must lie strictly between the two points, so a path point lying in the plane itself
  // is not hidden by it. Written as a negation so that a NaN is rejected too.
  if (!(t > 0.0 && t < 1.0)) return false;
  const Vec3 p = from + (to - from) * t;
  double sign = 0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Vec3& a = polygon[i];
    const Vec3& b = polygon[(i + 1) % polygon.size()];
    // The point is inside if it lies on the same side of every edge. For the unit square in the xy
    // plane, (0.5, 0.5) gives 0.5 four times, while (2, 0.5) gives 0.5 and then -1 and is
    // rejected. A zero means the point is on the edge's line and decides nothing, so border points
    // count as inside.
    const double s = Vec3::dot(n, Vec3::cross(b - a, p - a));
    if (s == 0.0) continue;
    if (sign == 0.0) sign = s;
    else if ((s > 0) != (sign > 0)) return false;
  }
  return true;
}

}  // namespace

// Session and meshes are kept as references and must outlive this object. No GL call is made here,
// so no context is needed yet.
PathStencil::PathStencil(const QuorlitexCore::ActiveSession& session, ManipulatorMeshes& meshes,
                         std::function<bool()> uses_face_ids)
    : session(session), meshes(meshes), usesFaceIds(std::move(uses_face_ids)) {}

PathStencil::~PathStencil() = default;

void PathStencil::Initialize(int w, int h) {
  // Resolves the GL functions for the current context and must come before any gl call of this
  // class.
  initializeOpenGLFunctions();
  width = w;
  height = h;
  // Assigning new objects drops earlier ones, which lets Reinitialize run this again.
  for (auto* target : {&farDepth, &nearDepth}) {
    *target = std::make_unique<FrameBufferObject>(width, height);
    (*target)->SetDepthTexture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    (*target)->Create();
  }
  program = std::make_unique<QOpenGLShaderProgram>();
  program->addShaderFromSourceFile(QOpenGLShader::Vertex, ":/Shader/stencilVertex.glsl");
  program->addShaderFromSourceFile(QOpenGLShader::Fragment, ":/Shader/stencilFragment.glsl");
  // An attribute location takes effect only when the program is linked, so this has to stay before
  // link().
  program->bindAttributeLocation("in_Position", 0);
  program->link();
  initialized = true;
}

// The segments are kept. Render does nothing until EnsureSize finds the flag cleared and builds
// the GL objects anew, after which the same path is drawn again.
void PathStencil::ReleaseGL() {
  farDepth.reset();
  nearDepth.reset();
  if (program) program->removeAllShaders();
  initialized = false;
}

// Also valid before Initialize: the size is then only remembered.
void PathStencil::Resize(int w, int h) {
  width = w;
  height = h;
  if (farDepth) farDepth->Resize(w, h);
  if (nearDepth) nearDepth->Resize(w, h);
}

void PathStencil::EnsureSize(int w, int h) {
  if (!initialized) Initialize(w, h);
  else if (w != width || h != height) Resize(w, h);
}

// The faces depend only on the path and are found now; the occluder sets depend on the eye and
// wait for the next Render.
void PathStencil::SetPaths(const std::vector<KestElectrics::PathSegment>& list) {
  if (list.empty()) {
    Clear();
    return;
  }
  segments = list;
  UpdateStencilFaces();
}

void PathStencil::Clear() {
  segments.clear();
  stencilFaces.clear();
  stencilComponents.clear();
  stencilNets.clear();
}

// Resolves both end primitives of each segment to mesh faces, then writes those in the id scheme
// that usesFaceIds reports at this moment. When the display changes scheme, this has to be called
// again.
void PathStencil::UpdateStencilFaces() {
  const QuorlitexCore::Session& s = session.read();
  const auto& mesh = s.m_model;
  const auto nets = KestElectrics::VirtualNetRanges::of_nets(s.current_domain().electric_nets_const().nets());
  // The set drops faces shared by several ends and sorts them, so the lowest face ids are kept
  // when the limit cuts the list.
  std::set<int> faces;
  const auto add = [&](const KestGeometry::kest_Face* f) {
    if (f) faces.insert(f->id);
  };
  for (const auto& segment : segments)
    for (const auto primitive : {segment.start_primitive, segment.end_primitive}) {
      const auto d = KestElectrics::primitive_kind(primitive, mesh, nets);
      if (d.kind == KestElectrics::PrimitiveKind::Vertex && d.index < mesh.m_vertices.size()) {
        const KestGeometry::kest_Halfedge* start = mesh.m_vertices[d.index].halfedge;
        const KestGeometry::kest_Halfedge* h = start;
        // Bounds the walk by the number of halfedges, so damaged links that never lead back to the
        // start cannot loop forever.
        std::size_t guard = 0;
        while (h && guard++ < mesh.m_halfedges.size()) {
          add(h->face);
          // The twin's next halfedge leaves the same vertex, so each step turns to the
          // neighbouring face. A halfedge without a twin ends the walk.
          h = h->twin ? h->twin->next : nullptr;
          if (h == start) break;
        }
      } else if (d.kind == KestElectrics::PrimitiveKind::Edge && d.index < mesh.m_halfedges.size()) {
        // An edge is named by one of its halfedges; the face on the other side comes from the
        // twin.
        const auto& h = mesh.m_halfedges[d.index];
        add(h.face);
        if (h.twin) add(h.twin->face);
      } else if (d.kind == KestElectrics::PrimitiveKind::Face && d.index < mesh.m_faces.size()) {
        add(&mesh.m_faces[d.index]);
      }
    }
  stencilFaces.clear();
  const bool face_ids = usesFaceIds && usesFaceIds();
  for (int f : faces) {
    // Stops at the limit so that the list sent to the shader never exceeds kMaxFaces.
    if (stencilFaces.size() == kMaxFaces) break;
    if (face_ids) {
      stencilFaces.push_back(f);
      continue;
    }
    // The global B-rep surface id, as the part display's draws give it (local surface index
    // plus the component's offset).
    const auto& face = mesh.m_faces[static_cast<std::size_t>(f)];
    if (face.component < 0 || static_cast<std::size_t>(face.component) >= mesh.m_components.size()) continue;
    if (face.surface < 0 || static_cast<std::size_t>(face.surface) >= mesh.m_surfaces.size()) continue;
    const auto& ids = mesh.m_components[static_cast<std::size_t>(face.component)].surface_ids;
    // The local index picks an entry of the component's own id list: with ids 10, 11, 12 and local
    // index 2 the result is 12. A face without a valid component, surface or entry is left out.
    const int local = mesh.m_surfaces[static_cast<std::size_t>(face.surface)].local_index;
    if (local >= 0 && static_cast<std::size_t>(local) < ids.size()) stencilFaces.push_back(ids[static_cast<std::size_t>(local)]);
  }
}

std::vector<Vec3> PathStencil::SamplePoints(const std::vector<KestElectrics::PathSegment>& list) {
  std::vector<Vec3> points;
  for (const auto& s : list) {
    const double length = (s.end - s.start).length();
    // Keeps neighbouring points less than 0.5 apart: length 3 gives 8 points with 3/7 between
    // them. A zero length still gives two points, so n - 1 below is never zero.
    const int n = 2 + static_cast<int>(std::floor(2.0 * length));
    for (int j = 0; j < n; ++j) points.push_back(s.start + (s.end - s.start) * (double(j) / (n - 1)));
  }
  return points;
}

// Expects the program to be bound with the camera matrices set, and writes only the model matrix.
// Spheres at both ends close the tube and fill the bends between segments.
void PathStencil::drawTubes(const Camera& camera) {
  (void)camera;
  const float r = path_thickness * 0.1f;
  for (const auto& s : segments) {
    const Vec3 d = s.end - s.start;
    const double length = d.length();
    QMatrix4x4 model;
    model.translate(to_q(s.start));
    model.scale(r);
    program->setUniformValue("model", model);
    meshes.DrawSphere();
    // A segment of zero length has no direction to divide out and is drawn as spheres only.
    if (length > 0.0) {
      const Vec3 u = d * (1.0 / length);
      QMatrix4x4 tube;
      tube.translate(to_q((s.start + s.end) * 0.5));
      // The rotation turning +y into the direction; about x for the opposite direction.
      const Vec3 axis = Vec3::cross(Vec3(0, 1, 0), u);
      // Rounding can push u.y slightly past 1, where acos would give NaN, hence the clamp. For u =
      // +x the axis is -z and the angle 90 degrees, which turns +y into +x.
      const double angle = std::acos(std::clamp(u.y, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
      // Along +y or -y the cross product vanishes and cannot be normalized; +y needs no rotation
      // at all.
      if (axis.length() > 1e-12) tube.rotate(float(angle), to_q(axis.normalized()));
      else if (u.y < 0) tube.rotate(180.0f, 1.0f, 0.0f, 0.0f);
      // Half the length, because the tube is centred on the segment's middle and reaches out both
      // ways. Qt multiplies from the right, so the scale acts first, then the rotation, then the
      // translation.
      tube.scale(r, float(length / 2.0), r);
      program->setUniformValue("model", tube);
      meshes.DrawCylinder();
    }
    QMatrix4x4 end;
    end.translate(to_q(s.end));
    end.scale(r);
    program->setUniformValue("model", end);
    meshes.DrawSphere();
  }
}

void PathStencil::Render(const Camera& camera) {
  if (segments.empty() || !initialized) return;
  GLint depth_function = GL_LESS;
  GLfloat clear_depth = 1.0f;
  // Both values are changed per pass and put back at the end, so that later drawing finds its own
  // depth settings.
  glGetIntegerv(GL_DEPTH_FUNC, &depth_function);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
  program->bind();
  camera.SetShaderMatrices(*program);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Each pass clears to the value that any drawn depth beats. Where the tubes cover a pixel at
  // depths 0.4 and 0.6, the far image keeps 0.6 and the near one 0.4. A pixel without a tube keeps
  // far 0 and near 1, an order a covered pixel cannot have.
  const struct {
    FrameBufferObject* target;
    GLenum function;
    float clear;
  } passes[] = {{farDepth.get(), GL_GREATER, 0.0f}, {nearDepth.get(), GL_LESS, 1.0f}};
  for (const auto& pass : passes) {
    glDepthFunc(pass.function);
    // The clear value must be set before glClear, and the target bound, or the wrong depth would
    // be cleared.
    glClearDepthf(pass.clear);
    pass.target->Bind();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
    drawTubes(camera);
    pass.target->Release();
  }
  program->release();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthFunc(static_cast<GLenum>(depth_function));
  glClearDepthf(clear_depth);
  UpdateOccluders(camera);
}

// Collects what the sight lines meet: components through the ray scene, nets through their virtual
// nets. Both sets are rebuilt from nothing, so entries from an earlier eye position do not linger.
void PathStencil::UpdateOccluders(const Camera& camera) {
  stencilComponents.clear();
  stencilNets.clear();
  if (segments.empty()) return;
  const QuorlitexCore::Session& s = session.read();
  const std::vector<Vec3> points = SamplePoints(segments);
  std::set<int> ids;
  // Each call adds to the same set, so an item hit on the way to several points is recorded once.
  for (const Vec3& p : points) s.m_ray_scene.faces_on_segment(camera.GetEyePointFor(p), p, ids);
  const auto& nets = s.current_domain().electric_nets_const().nets();
  for (std::size_t j = 0; j < nets.size(); ++j) {
    if (!nets[j].has_virtual_nets()) continue;
    const auto virtual_nets = nets[j].virtual_nets();
    bool covers = false;
    bool first = true;
    for (const auto& vn : virtual_nets) {
      // A net whose first virtual net is not a plane counts as hiding the path without any test.
      // Otherwise its polygons are tried one by one against the sight lines.
      if (first && vn.type != KestElectrics::VirtualNetType::Plane) {
        covers = true;
        break;
      }
      first = false;
      for (const Vec3& p : points)
        if (crosses_polygon(vn.polygon, camera.GetEyePointFor(p), p)) {
          covers = true;
          break;
        }
      if (covers) break;
    }
    // Stores the position of the net, not that of the virtual net that was hit.
    if (covers) stencilNets.insert(static_cast<int>(j));
  }
  const auto& mesh = s.m_model;
  // Decides what the collected ids mean: face indices for the compact mesh, otherwise positions in
  // the global surface list, whose first member is the component.
  const bool compact = s.m_ray_scene.uses_compact_mesh();
  for (int id : ids) {
    if (id < 0) continue;
    if (compact) {
      if (static_cast<std::size_t>(id) < mesh.m_faces.size()) stencilComponents.insert(mesh.m_faces[static_cast<std::size_t>(id)].component);
    } else if (static_cast<std::size_t>(id) < mesh.m_global_surfaces.size()) {
      stencilComponents.insert(mesh.m_global_surfaces[static_cast<std::size_t>(id)].first);
    }
  }
}

void PathStencil::SetUniforms(QOpenGLShaderProgram& p) {
  // Written even when off, since a program keeps its uniforms and would go on using an earlier 1.
  p.setUniformValue("stencilUse", segments.empty() ? 0 : 1);
  if (segments.empty() || !initialized) return;
  // Sent even when zero, so that entries left in the array from an earlier path are not read.
  p.setUniformValue("stencilFaceCount", static_cast<int>(stencilFaces.size()));
  if (!stencilFaces.empty())
    p.setUniformValueArray("stencilFaces", stencilFaces.data(), static_cast<int>(stencilFaces.size()));
  farDepth->GetDepthTexture()->BindToUnit(2);
  nearDepth->GetDepthTexture()->BindToUnit(3);
  // Both spellings are set because Qt ignores a uniform name that the program does not have.
  for (const char* name : {"stencilDepthFar", "stencilFarDepth"}) p.setUniformValue(name, 2);
  for (const char* name : {"stencilDepthNear", "stencilNearDepth"}) p.setUniformValue(name, 3);
  p.setUniformValue("width", static_cast<float>(width));
  p.setUniformValue("height", static_cast<float>(height));
  // With another kind of logger the cast gives null and the GL error check is skipped.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->check_gl_error(__FILE__, __LINE__);
}

// Answers from the sets of the last occluder update, so a new path is judged correctly only after
// the next Render.
bool PathStencil::IsStencilComponent(int component) const {
  return !segments.empty() && stencilComponents.count(component) != 0;
}

bool PathStencil::IsStencilVirtualNet(int net) const { return !segments.empty() && stencilNets.count(net) != 0; }

}  // namespace quorlitex

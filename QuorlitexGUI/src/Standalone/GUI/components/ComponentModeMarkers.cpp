// PCB Component Mode: where the origin sphere, the up arrow and the ground plane go, their
// drawing in the 3D view, the mode title and the ground pick that sets the offset.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QStringList>
#include <QVector3D>

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

// Works out where the component mode markers go and draws them in the 3D view. marker_layout
// combines the chosen coordinate frame, the axis box, the offset and the bounds of the active
// model into world positions, which render_picking turns into model matrices for sphere, arrow and
// plane. pick goes the other way and turns a point into the offset. The axis index is read the
// same way throughout: modulo 3 gives the frame axis, and 3 to 5 mean its negative direction.
// Drawing needs gl_ready, which build_shaders sets and ReleaseGL clears.
double marker_dot(const KestMath::Vec3d& a, const KestMath::Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Any component other than 0 or 1 selects the third axis, so callers pass an index already reduced
// modulo 3.
KestMath::Vec3d marker_axis(const KestMath::AxesFrame& frame, int component) {
  return component == 0 ? frame.axis0 : component == 1 ? frame.axis1 : frame.axis2;
}

QVector3D marker_vector(const KestMath::Vec3d& v) {
  return QVector3D(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

}  // namespace

KestMath::AxesFrame PcbComponentManager::chosen_frame() const {
  const int index = ui->coordinate->currentIndex();
  // Entry 0 of the box stands for the global frame, so entry n uses coordinate_systems[n - 1]. No
  // selection or an index past the list also ends in the global frame.
  if (index > 0 && KestUtil::in_range(index - 1, coordinate_systems.size())) {
    const CoordinateSystem& cs = coordinate_systems[static_cast<std::size_t>(index - 1)];
    const auto v = [](const std::array<double, 3>& a) { return KestMath::Vec3d{a[0], a[1], a[2]}; };
    return KestMath::AxesFrame{v(cs.origin), v(cs.x_axis), v(cs.y_axis), v(cs.z_axis)};
  }
  return KestMath::AxesFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// Moves the vertices of each component to world space and projects them on the frame's axes. The
// box is therefore in frame coordinates: with the origin at (1,0,0) and axis0 along x, the world
// point (3,0,0) gets the first coordinate 2. Parts that no component refers to add nothing.
KestMath::BoundingBox PcbComponentManager::bounding_box_in_frame(const KestGeometry::KestMesh& mesh,
                                                                 const KestMath::AxesFrame& frame) {
  KestMath::BoundingBox box;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    const int part = mesh.m_components[c].part_index;
    if (!KestUtil::in_range(part, mesh.m_parts.size())) continue;
    const KestMath::Transformation world = mesh.component_world_transformation(static_cast<int>(c));
    for (const auto& vertex : mesh.m_parts[static_cast<std::size_t>(part)].mesh.m_vertices) {
      const auto p = world.MultiplyVec4({vertex.position.x, vertex.position.y, vertex.position.z, 1.0});
      const KestMath::Vec3d d{p.x - frame.origin.x, p.y - frame.origin.y, p.z - frame.origin.z};
      box.extend(KestMath::Vec3d{marker_dot(d, frame.axis0), marker_dot(d, frame.axis1), marker_dot(d, frame.axis2)});
    }
  }
  return box;
}

// Appends the rotation that turns +Y, the direction the marker meshes are modelled along, onto
// `d`. `d` must have unit length, because its y is taken as the cosine of the angle.
void PcbComponentManager::rotation_to_up(QMatrix4x4& matrix, const KestMath::Vec3d& d) {
  const auto near = [](const KestMath::Vec3d& a, double x, double y, double z) {
    return std::fabs(a.x - x) <= 1e-4 && std::fabs(a.y - y) <= 1e-4 && std::fabs(a.z - z) <= 1e-4;
  };
  if (near(d, 0, 1, 0)) return;
  // Opposite to +Y the cross product below vanishes and gives no axis, so a half turn about X is
  // used.
  if (near(d, 0, -1, 0)) {
    matrix.rotate(180.0f, 1.0f, 0.0f, 0.0f);
    return;
  }
  // The clamp keeps rounding slightly past 1 from making acos return NaN.
  const double angle = std::acos(std::clamp(d.y, -1.0, 1.0)) * 180.0 / M_PI;
  // This is the cross product of +Y and d. For d = (1,0,0) it gives (0,0,-1) with an angle of 90
  // degrees, which takes +Y to +X.
  QVector3D axis(static_cast<float>(d.z), 0.0f, static_cast<float>(-d.x));
  axis.normalize();
  matrix.rotate(static_cast<float>(angle), axis);
}

PcbComponentManager::MarkerLayout PcbComponentManager::marker_layout() const {
  MarkerLayout m;
  const KestMath::AxesFrame frame = chosen_frame();
  const int axis_index = std::clamp(ui->axis->currentIndex(), 0, 5);
  // Index 4, for example, gives g = 1 and h = -1, the negative second axis. The clamp above turns
  // "no selection" (-1) into 0.
  const int g = axis_index % 3;
  const double h = axis_index < 3 ? 1.0 : -1.0;
  const double v = ui->offset->value();
  KestMath::BoundingBox global, box;
  if (active_session) {
    const KestGeometry::KestMesh& mesh = active_session->read().m_model;
    global = mesh.bounding_box();
    box = ui->coordinate->currentIndex() <= 0 ? global : bounding_box_in_frame(mesh, frame);
  }
  // A box with xmin above xmax has taken in no point and counts as having no size.
  const bool empty = box.xmin > box.xmax;
  m.extents[0] = empty ? 0.0 : box.xmax - box.xmin;
  m.extents[1] = empty ? 0.0 : box.ymax - box.ymin;
  m.extents[2] = empty ? 0.0 : box.zmax - box.zmin;
  // The centre comes from the global box even when the extents are measured in another frame,
  // since the markers are placed in world space.
  const KestMath::Vec3d c = global.xmin > global.xmax
                                ? KestMath::Vec3d{0, 0, 0}
                                : KestMath::Vec3d{(global.xmin + global.xmax) / 2, (global.ymin + global.ymax) / 2,
                                                  (global.zmin + global.zmax) / 2};
  const KestMath::Vec3d a = marker_axis(frame, g);
  m.origin = frame.origin;
  m.up = KestMath::Vec3d{h * a.x, h * a.y, h * a.z};
  // At least 1, so the small shift of the plane below does not vanish for an empty model.
  m.largest = std::max({1.0, m.extents[0], m.extents[1], m.extents[2]});
  const KestMath::Vec3d co{c.x - frame.origin.x, c.y - frame.origin.y, c.z - frame.origin.z};
  // Signed distance along the axis from the model's centre to the plane. The small term moves the
  // plane against the up direction, so it does not coincide with faces lying exactly at the
  // offset. With v = 2, h = 1, largest = 10 and the centre at 5 along the axis, the height is 2 -
  // 0.01 - 5 = -3.01, which puts the plane at 1.99.
  m.height = v - h * 0.001 * m.largest - marker_dot(co, a);
  m.plane_centre = KestMath::Vec3d{c.x + m.height * a.x, c.y + m.height * a.y, c.z + m.height * a.z};
  m.size = g == 1 ? m.extents[2] + m.extents[0] : m.extents[2] + m.extents[1];
  const double e = m.extents[g];
  // The tip clears both the plane and the model. With e = 10 and height -3.01 it is max(-1.01, 6)
  // = 6 from the centre, one unit beyond the model's face at 5; negative directions mirror this.
  const double p = h > 0 ? std::max(m.height + 0.2 * e, 0.6 * e) : std::min(m.height - 0.2 * e, -0.6 * e);
  m.arrow_tip = KestMath::Vec3d{c.x + p * a.x, c.y + p * a.y, c.z + p * a.z};
  return m;
}

void PcbComponentManager::append_mode_title(QStringList& titles) const {
  if (is_selecting_ground()) titles << QStringLiteral("PCB Component Mode: Select Ground");
}

void PcbComponentManager::build_shaders() {
  // Without a current context no GL call is possible, and gl_ready keeps its value.
  if (!QOpenGLContext::currentContext()) return;
  initializeOpenGLFunctions();
  gl_ready = link_domain_program(program);
}

void PcbComponentManager::ReleaseGL() {
  // Deleting shaders needs a current context, so the view's own is made current if there is none.
  if (!QOpenGLContext::currentContext()) controller.make_view_current();
  program.removeAllShaders();
  gl_ready = false;
}

void PcbComponentManager::render_picking() {
  if (state == -4 || selecting_ground) return;
  if (!gl_ready || !view_camera || !marker_meshes || !QOpenGLContext::currentContext()) return;
  const MarkerLayout m = marker_layout();
  const KestMath::AxesFrame frame = chosen_frame();
  const int axis_index = std::clamp(ui->axis->currentIndex(), 0, 5);
  const int g = axis_index % 3;
  const double ex = m.extents[0], ey = m.extents[1], ez = m.extents[2];
  const KestMath::Vec3d& a_tip = m.arrow_tip;
  const KestMath::Vec3d& q = m.plane_centre;
  if (!program.bind()) return;
  view_camera->SetShaderMatrices(program);
  program.setUniformValue("pickingType", 0);
  program.setUniformValue("selectedIndex", -1);
  // The sphere and the arrow are drawn without blending; it is switched on for the plane alone,
  // which comes last, and off again afterwards.
  glDisable(GL_BLEND);

  QMatrix4x4 sphere;
  sphere.translate(marker_vector(m.origin));
  sphere.scale(static_cast<float>(0.01 * (ex + ey + ez)));
  program.setUniformValue("model", sphere);
  program.setUniformValue("pickingIndex", 8);
  marker_meshes->DrawSphere();

  const KestMath::Vec3d mid{(a_tip.x + q.x) / 2, (a_tip.y + q.y) / 2, (a_tip.z + q.z) / 2};
  const double dx = a_tip.x - q.x, dy = a_tip.y - q.y, dz = a_tip.z - q.z;
  // The shaft is placed at the midpoint and scaled by half its length, so it reaches from the
  // plane's centre to the tip.
  const double half_length = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
  const float width = static_cast<float>(0.01 * m.size);
  QMatrix4x4 shaft;
  shaft.translate(marker_vector(mid));
  rotation_to_up(shaft, m.up);
  // QMatrix4x4 appends each operation on the right, so the scale acts on the mesh first, then the
  // rotation, then the translation. Another order would skew or displace the shaft.
  shaft.scale(width, static_cast<float>(half_length), width);
  program.setUniformValue("model", shaft);
  // Stays set for the arrow head as well, so shaft and head share one index. The sphere's 8, the
  // arrow's 10 to 12 and the plane's 1 to 6 do not overlap.
  program.setUniformValue("pickingIndex", 10 + g);
  marker_meshes->DrawCylinder();

  QMatrix4x4 head;
  head.translate(marker_vector(a_tip));
  rotation_to_up(head, m.up);
  head.scale(static_cast<float>(0.5 * m.size));
  program.setUniformValue("model", head);
  marker_meshes->DrawArrow();

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  QMatrix4x4 plane;
  plane.translate(marker_vector(q));
  const QVector3D x = marker_vector(frame.axis0), y = marker_vector(frame.axis1), z = marker_vector(frame.axis2);
  // The constructor takes rows, so the frame axes end up as columns and the matrix maps frame
  // directions to world directions.
  plane *= QMatrix4x4(x.x(), y.x(), z.x(), 0, x.y(), y.y(), z.y(), 0, x.z(), y.z(), z.z(), 0, 0, 0, 0, 1);
  // The plane mesh has its normal along Y, so the second axis needs no turn and spans ex by ez.
  // The turns below bring the normal onto the first or third axis, and one of the two spans
  // becomes ey to match.
  double p = ex, r = ez;
  if (g == 0) {
    plane.rotate(-90.0f, 0.0f, 0.0f, 1.0f);
    p = ey;
  } else if (g == 2) {
    plane.rotate(90.0f, 1.0f, 0.0f, 0.0f);
    r = ey;
  }
  plane.scale(static_cast<float>(0.7 * p), 1.0f, static_cast<float>(0.7 * r));
  program.setUniformValue("model", plane);
  program.setUniformValue("pickingIndex", axis_index + 1);
  marker_meshes->DrawPlane();
  glDisable(GL_BLEND);

  program.release();
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->check_gl_error(__FILE__, __LINE__);
}

// An index of -1 leaves the offset as it was, but the selection mode ends either way.
void PcbComponentManager::pick(int index, const KestMath::Vec3d& point) {
  if (index != -1) {
    const KestMath::AxesFrame frame = chosen_frame();
    const KestMath::Vec3d d{point.x - frame.origin.x, point.y - frame.origin.y, point.z - frame.origin.z};
    const int g = std::clamp(ui->axis->currentIndex(), 0, 5) % 3;
    // Measured along the positive axis even when a negative direction is chosen, as marker_layout
    // expects. With the frame origin at z = 1 and a point at z = 3, the third axis gives 2; the
    // spin box limits the value to its range.
    ui->offset->setValue(marker_dot(d, marker_axis(frame, g)));
  }
  selecting_ground = false;
  update_controls();
}

}  // namespace quorlitex

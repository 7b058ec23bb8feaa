#pragma once
// Local coordinate system of a cylinder surface: angle about the axis and position along
// it, with the optimisation status of the surface. The surface and the mesh are borrowed.

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/Matrix.h"
#include "foundation/memory/NodePool.h"

namespace KestGeometry {

class DequeMesh;
class BrepSurfaceData;

class SurfaceFrame {
 public:
  // Statuses: 0 to be optimised, 1 optimised, 2 coordinate frame only, 3 placeholder.
  BrepSurfaceData* surface = nullptr;
  DequeMesh* mesh = nullptr;
  Vec3 x_axis;
  Vec3 y_axis;
  Vec3 axis;
  Vec3 origin;
  KestMath::Matrix4x4 transform;   // world to local
  KestMath::Matrix3x3 m_rotation;  // rows x_axis, y_axis, axis
  std::set<int> snapped;           // vertices snapped onto a perpendicular cylinder
  int m_status = 3;

  SurfaceFrame() = default;
  // Points the frame at surface `surface_index` of `mesh`; the axes and the status are set
  // only when the surface exists and has faces.
  SurfaceFrame(DequeMesh& mesh_, int surface_index, int status_);

  int status() const { return m_status; }
  void set_status(int status_) { m_status = status_; }
  bool status_is_set() const { return m_status == 1 || m_status == 2; }
  KestMath::Matrix3x3 rotation() const { return m_rotation; }

  // Angle of `p` about the axis in [0, 2*pi); -1 on the axis.
  double polar_angle(const Vec3& p) const;
  // 1 when both b and c lie beyond a by more than 0.00099999999 of arc, -1 when both lie
  // before it, 0 otherwise; angles within half a turn of the wrap are shifted first.
  int angular_side(double a, double b, double c) const;
};

// Cylinder frames by surface index. A part's preparation makes one per cylinder surface, on a
// new thread each load: the nodes come from a pool kept for the next one.
using SurfaceFrameMap = std::map<int, SurfaceFrame, std::less<int>,
                                 KestUtil::PooledNodeAllocator<std::pair<const int, SurfaceFrame>>>;

}  // namespace KestGeometry

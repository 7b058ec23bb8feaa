#pragma once
// What the 3D view shows: per component and per net with virtual nets whether it is shown
// and whether it is drawn transparent, plus the cutting planes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "electrics/src/Views/ViewEnums.h"
#include "foundation/math/Vector.h"

namespace QuorlitexCore {

namespace View3D {

struct CuttingPlane {
  KestElectrics::CuttingAxis axis = KestElectrics::NoAxis;
  // Place along the normal as a fraction of the scene extent: -1 lowest, 0 highest.
  double position = 0.0;
  KestMath::Vec3Prototype<double> normal{0.0, 0.0, 0.0};
  int coordinate_system = -1;  // position in the snapshot's coordinate systems; -1 none
  std::string name;
  bool hidden = false;  // switched off: does not cut

  CuttingPlane() = default;
  // The position is widened from float; the name is moved in.
  CuttingPlane(KestElectrics::CuttingAxis axis, float position,
               const KestMath::Vec3Prototype<double>& normal, int coordinate_system,
               std::string&& name)
      : axis(axis),
        position(static_cast<double>(position)),
        normal(normal),
        coordinate_system(coordinate_system),
        name(std::move(name)) {}

  friend bool operator==(const CuttingPlane&, const CuttingPlane&) = default;
};

struct CuttingPlaneCoordinateSystem {
  KestMath::Vec3Prototype<double> first;
  KestMath::Vec3Prototype<double> second;
  KestMath::Vec3Prototype<double> third;

  friend bool operator==(const CuttingPlaneCoordinateSystem&,
                         const CuttingPlaneCoordinateSystem&) = default;
};

}  // namespace View3D

struct CuttingPlaneSnapshot {
  std::vector<View3D::CuttingPlane> planes;
  std::vector<View3D::CuttingPlaneCoordinateSystem> coordinate_systems;
  // Offset of the active plane in its own axes; not stored in files.
  std::optional<KestMath::Vec3Prototype<double>> active_plane_offset;
  // The active plane's position in `planes`, counted from 1; not stored in files.
  std::optional<std::int32_t> active_plane;

  friend bool operator==(const CuttingPlaneSnapshot&, const CuttingPlaneSnapshot&) = default;
};

// One entry of a visibility list.
struct Visibility {
  std::int32_t index = 0;  // component index, or index of a net with virtual nets
  bool visible = true;
  bool transparent = false;

  friend bool operator==(const Visibility&, const Visibility&) = default;
};

class VisibilityState {
 public:
  // -1..-4: the automatic states; 0 and above: position of a stored state.
  using Type = std::int32_t;
  static constexpr Type kDefault = -1;
  static constexpr Type kConductorsOnly = -2;
  static constexpr Type kInsulatorsOnly = -3;
  static constexpr Type kInvolvedComponents = -4;

  std::wstring name = L"Default Visibility State";
  Type type = kDefault;
  std::vector<Visibility> components;
  std::vector<Visibility> virtual_nets;
  CuttingPlaneSnapshot cutting_planes;

  void hide_all_components();
  void make_all_transparent();
  bool has_transparent_component() const;
  bool has_transparent_virtual_net() const;

  // Entry n of the component list; std::out_of_range ("invalid vector subscript") outside it.
  bool is_component_visible(std::size_t n) const;
  bool is_component_transparent(std::size_t n) const;
  void set_component_visible(std::size_t n, bool visible);
  void set_component_transparent(std::size_t n, bool transparent);

  // The first virtual-net entry with that index; without one the net is visible and opaque,
  // and the setters change nothing.
  bool is_virtual_net_visible(std::int32_t id) const;
  bool is_virtual_net_transparent(std::int32_t id) const;
  void set_virtual_net_visible(std::int32_t id, bool visible);
  void set_virtual_net_transparent(std::int32_t id, bool transparent);

  // Entries of `other` for indices this state lacks are taken over; entries this state has
  // stay as they are. Both lists must be in ascending index order.
  void merge_from(const VisibilityState& other);

  friend bool operator==(const VisibilityState&, const VisibilityState&) = default;
};

}  // namespace QuorlitexCore

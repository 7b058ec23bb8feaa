#pragma once
// A computation domain: the whole model, a sphere or an axis-aligned box, optionally
// inverted so that what lies outside counts. It owns its electric nets and its ordered list
// of configurations. The region tests only read the domain and may run on any number of
// threads while nobody changes it.

#include <limits>
#include <list>
#include <string>

#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Requirements/Uids.h"
#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestElectrics {

using Vec3 = KestGeometry::Vec3;

class Config;
class ElectricNetVirtualNet;

// Stored as an int.
enum class DomainType : int { None = 0, Sphere = 1, Box = 2 };

class Domain {
 public:
  static constexpr double kLargest = std::numeric_limits<double>::max();
  static constexpr double kLowest = std::numeric_limits<double>::lowest();

  // Whole-model domain with an unbounded sphere and box; the nets are built on the mesh.
  explicit Domain(KestGeometry::KestMesh& mesh);
  // The same with the given uid: the domain counter is left as it is.
  Domain(KestGeometry::KestMesh& mesh, DomainUid uid);
  // Owns its configurations, which are never copied plainly: a domain moves, it is not copied.
  Domain(Domain&&) noexcept;
  Domain& operator=(Domain&&) noexcept;
  ~Domain();

  std::string name() const { return m_name; }
  void set_name(std::string name) { m_name = std::move(name); }
  DomainType type() const { return m_type; }
  void set_type(DomainType type) { m_type = type; }
  bool is_exclude() const { return m_exclude; }
  void set_exclude(bool exclude) { m_exclude = exclude; }
  bool uses_global_nets() const { return m_uses_global_nets; }
  void set_uses_global_nets(bool uses) { m_uses_global_nets = uses; }
  bool nets_taken() const { return m_nets_taken; }
  void set_nets_taken(bool taken) { m_nets_taken = taken; }
  bool has_valid_nets() const { return m_has_valid_nets; }
  void set_has_valid_nets(bool valid) { m_has_valid_nets = valid; }
  DomainUid uid() const { return m_uid; }
  void set_uid(DomainUid uid) { m_uid = uid; }

  const Vec3& sphere_center() const { return m_sphere_center; }
  double sphere_radius() const { return m_sphere_radius; }
  double sphere_radius_squared() const { return m_sphere_radius_squared; }
  // Radius and its square together.
  void set_sphere_radius(double radius);
  // As stored in a session file: the squared radius is taken as given.
  void set_stored_sphere(const Vec3& center, double radius, double radius_squared) {
    m_sphere_center = center;
    m_sphere_radius = radius;
    m_sphere_radius_squared = radius_squared;
  }
  Vec3& box_min() { return m_box_min; }
  const Vec3& box_min() const { return m_box_min; }
  Vec3& box_max() { return m_box_max; }
  const Vec3& box_max() const { return m_box_max; }
  Vec3 box_center() const { return (m_box_min + m_box_max) * 0.5; }

  DomainElectricNets& electric_nets() { return m_nets; }
  const DomainElectricNets& electric_nets_const() const { return m_nets; }
  // A list, so that references to a configuration stay valid while others come and go.
  std::list<Config>& configs() { return m_configs; }
  const std::list<Config>& configs_const() const { return m_configs; }
  // After the net or group lists changed: rebuilds the entity list when the nets are valid or
  // configurations refer to them, and binds every context to it again
  // (Context::rebind_entities), so that no context keeps a reference into the old lists.
  void rebind_contexts();

  // Name, type, global-nets flag, exclude flag, sphere and box; nothing else.
  void copy_shape_to(Domain& other) const { other.assign_shape(*this); }
  void assign_shape(const Domain& other);

  // --- region tests (boundary inside; `exclude` inverts where stated) ---
  bool contains_point(const Vec3& p) const;
  // The edge from h's origin to its twin's origin (its next's origin without twin).
  bool intersects_edge(const KestGeometry::kest_Halfedge& h) const;
  // Bounding box of the face's outer loop against the region; `exclude` is not applied.
  bool intersects_face_box(const KestGeometry::kest_Face& f) const;
  bool intersects_virtual_net(const ElectricNetVirtualNet& net) const;

  // --- shape edits ---
  void set_sphere_center(const Vec3& p) { m_sphere_center = p; }
  void move_sphere(const Vec3& d) { m_sphere_center += d; }
  // radius = max(1, radius * f).
  void scale_sphere(double f);
  // Faces 1..3 move the maximum x, y, z, faces 4..6 the minimum, by the matching component
  // of d; the box stays at least 1 thick. Other numbers change nothing.
  void set_box_face(int face, const Vec3& d);
  // About the centre; the smallest half extent stays at least 1, proportions kept.
  void scale_box(double f);
  void move_box_to(const Vec3& p);

 private:
  bool inside_box(const Vec3& p) const;
  bool intersects_virtual_net_sphere(const ElectricNetVirtualNet& net) const;
  bool intersects_virtual_net_box(const ElectricNetVirtualNet& net) const;

  std::string m_name;
  DomainType m_type = DomainType::None;
  bool m_uses_global_nets = true;
  bool m_exclude = false;
  bool m_nets_taken = false;
  bool m_has_valid_nets = false;
  Vec3 m_sphere_center;
  double m_sphere_radius = kLargest;
  double m_sphere_radius_squared = kLargest;
  Vec3 m_box_min{kLowest, kLowest, kLowest};
  Vec3 m_box_max{kLargest, kLargest, kLargest};
  DomainElectricNets m_nets;
  std::list<Config> m_configs;
  DomainUid m_uid;
};

// A segment from p along e (end minus start, not normalised) crosses a face of the box
// [low, high]: on an axis with |e_j| >= 1e-4, the parameter of a face plane lies within
// [-0.01, 1.01] and the other two coordinates there lie within the box grown by 0.01.
bool segment_crosses_box_face(const Vec3& p, const Vec3& e, const Vec3& low, const Vec3& high);

}  // namespace KestElectrics

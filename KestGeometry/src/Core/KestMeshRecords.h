#pragma once
// Records of the session mesh besides its parts: assemblies, placed components and the
// visibility records read from old sessions.

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "foundation/containers/SmallIdSet.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class KestMesh;
class KestPart;

class KestAssembly {
 public:
  // (index, is-assembly): an assembly index when the flag is set, else a component index.
  using Child = std::pair<int, bool>;

  bool m_is_root = false;
  KestMath::Transformation m_transformation;  // identity by default
  int m_index = -1;                           // its own position in the mesh's assemblies
  std::string m_name;
  std::string m_second_name;
  std::vector<Child> m_children;
  std::vector<PartAttribute> m_attributes;
  std::set<int> m_part_indices;       // every part placed anywhere below the assembly
  std::set<int> m_component_indices;  // every component anywhere below the assembly

  KestAssembly() = default;
  // Copy of `source` with its own index and its assembly children shifted by
  // `assembly_offset`, its component children and components by `component_offset` and its
  // parts by `part_offset`.
  KestAssembly(const KestAssembly& source, int assembly_offset, int part_offset,
               int component_offset);
  KestAssembly(const KestAssembly&) = default;
  KestAssembly& operator=(const KestAssembly&) = default;
  KestAssembly(KestAssembly&&) noexcept = default;
  KestAssembly& operator=(KestAssembly&&) noexcept = default;

  bool is_root() const { return m_is_root; }
  void set_root(bool value) { m_is_root = value; }
  int index() const { return m_index; }
  void set_index(int value) { m_index = value; }
  const std::string& name() const { return m_name; }
  void set_name(const std::string& value) { m_name = value; }
  const std::string& second_name() const { return m_second_name; }
  void set_second_name(const std::string& value) { m_second_name = value; }
  const KestMath::Transformation& transformation() const { return m_transformation; }
  KestMath::Transformation& transformation_mutable() { return m_transformation; }
  void set_transformation(const KestMath::Transformation& value) { m_transformation = value; }
  const std::vector<Child>& children() const { return m_children; }
  std::vector<Child>& children_mutable() { return m_children; }
  void add_child(int index, bool is_assembly) { m_children.emplace_back(index, is_assembly); }
  const std::vector<PartAttribute>& attributes() const { return m_attributes; }
  std::vector<PartAttribute>& attributes_mutable() { return m_attributes; }
  void set_attributes(const std::vector<PartAttribute>& value) { m_attributes = value; }
  const std::set<int>& part_indices() const { return m_part_indices; }
  std::set<int>& part_indices_mutable() { return m_part_indices; }
  void insert_part_index(int part) { m_part_indices.insert(part); }
  const std::set<int>& component_indices() const { return m_component_indices; }
  std::set<int>& component_indices_mutable() { return m_component_indices; }
  void insert_component_index(int component) { m_component_indices.insert(component); }

  // --- assembly queries ---
  // A direct child of the assembly that is a component places a board part (types 5, 7, 8,
  // 9). Indices that name no component or part count as no.
  bool has_ecad_child_component(const KestMesh& mesh) const;
  // --- end of assembly queries ---
};

// An assembly that lies inside itself (is reached again from its own child assemblies), or
// nothing; walked along one path, without recursion, so that any depth is fine. Every child
// assembly index must name an assembly.
std::optional<int> assembly_inside_itself(const std::vector<KestAssembly>& assemblies);

struct KestComponent {
  std::optional<std::string> name;  // none: the part's name is shown
  int part_index = -1;
  int parent_assembly = -1;
  KestMath::Transformation transformation;  // identity by default
  Vec3 aux_vector;
  std::vector<int> surface_ids;  // global surface index of each surface of its part
  KestUtil::SmallIdSet related_ids;         // its faces in the combined mesh
  KestUtil::SmallIdSet related_components;  // components whose bodies touch it
  KestMath::BoundingBox bounding_box;  // world coordinates; empty by default
  int extra = 0;

  // --- component construction and naming ---
  KestComponent() = default;
  // Takes the name over when present (`own_name` is left without a value); containers,
  // bounding box and `extra` as for a default component.
  KestComponent(int part_index_, int assembly_index, const KestMath::Transformation& transform,
                const Vec3& vector, std::optional<std::string>&& own_name);
  // A new component placing other's part, with both indices shifted: own name (if any),
  // transformation and vector copied, containers, bounding box and `extra` fresh.
  static KestComponent offset_copy(const KestComponent& other, int assembly_offset,
                                   int part_offset);
  // The own name when present (even empty), else the name of the part at `part_index` in
  // `parts`; empty when `part_index` names no part.
  std::string effective_name(const std::deque<KestPart>& parts) const;
  // --- end of component construction and naming ---
};

// Visibility record of an old session, converted into a visibility state by the core.
struct LegacyVisibilityRecord {
  std::wstring name;  // UTF-16 code units
  bool default_visible = false;
  bool default_opaque = false;
  std::vector<int> visible_components;
  std::vector<int> transparent_components;
};

}  // namespace KestGeometry

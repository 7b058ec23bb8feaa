/*
 * Fills the component and assembly lists of a mesh from an old session stream, with version and
 * stored_state deciding which fields a record holds. Components come first, because the assembly
 * checks and the adoption step look them up by position. Without stored assemblies, one root is
 * made that takes the components read so far. Below format 6 a last block of volume records writes
 * into the component list. The part list must be filled beforehand, since part indices are checked
 * against it. A failure ends the read at once and leaves the mesh partly filled.
 */
#include <array>
#include <iostream>

#include "QuorlitexCore/src/IO/LegacyCompactMesh.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyComponentReaderName = "LegacyComponents.cpp";
constexpr double kLegacyComponentCountLimit = 1000000000.0;

// Offsets added to base in the return value: with base 100, a bad part index (6) comes back as
// 106. The values count up from 1, so an entry added in the middle shifts the codes after it.
enum LegacyComponentCode : int {
  kComponentsStop = 1,
  kComponentCountRead,
  kComponentCountRange,
  kComponentStop,
  kComponentRead,
  kComponentPartIndex,
  kAssembliesStop,
  kAssemblyCountRead,
  kAssemblyCountRange,
  kAssemblyRead,
  kAssemblyIndex,
  kVolumesStop,
  kVolumeCountRead,
  kVolumeCountRange,
  kVolumeRead,
  kVolumePartIndex,
};

// The sign test runs first, so a negative count never reaches fits or the callers' cast to size_t.
// The limit is inclusive: 1000000000 passes it and 1000000001 does not.
bool legacy_plausible_count(const LegacyInput& in, std::int32_t n, std::uint64_t element_bytes) {
  return static_cast<double>(n) >= 0.0 && static_cast<double>(n) <= kLegacyComponentCountLimit &&
         in.fits(n, element_bytes);
}

// Reads 16 doubles, 128 bytes, and assigns t only after the last one has arrived, so a short read
// leaves t as it was.
bool legacy_transformation(LegacyInput& in, KestMath::Transformation& t) {
  std::array<double, 16> m;
  for (double& d : m)
    if (!in.f64(d)) return false;
  t = KestMath::Transformation(m);
  return true;
}

// The stream holds minimum and maximum axis by axis, not all minima first. A failed read stops the
// chain with the earlier fields already written.
bool legacy_box(LegacyInput& in, KestMath::BoundingBox& b) {
  return in.f64(b.xmin) && in.f64(b.xmax) && in.f64(b.ymin) && in.f64(b.ymax) && in.f64(b.zmin) &&
         in.f64(b.zmax);
}

bool legacy_point(LegacyInput& in, KestGeometry::Vec3& v) {
  return in.f64(v.x) && in.f64(v.y) && in.f64(v.z);
}

// The component as a direct child of the assembly.
void legacy_adopt(KestGeometry::KestAssembly& assembly, const KestGeometry::KestComponent& c,
                  int component) {
  // false marks the child as a component, the same flag that stored child lists carry for each
  // entry.
  assembly.add_child(component, false);
  assembly.insert_component_index(component);
  assembly.insert_part_index(c.part_index);
}

}  // namespace

int read_legacy_components(LegacyInput& in, KestGeometry::KestMesh& mesh, int version,
                           int stored_state, const LegacyCheckpoint& checkpoint, int base) {
  // The checkpoint gets a number two below the returned code: with base 100, kComponentStop (4)
  // passes 102, and a stop returns 104.
  auto stop = [&](int code) { return checkpoint(kLegacyComponentReaderName, base + code - 2); };
  auto part_ok = [&](int index) {
    return index >= 0 && static_cast<std::size_t>(index) < mesh.m_parts.size();
  };
  auto& components = mesh.m_components;
  auto& assemblies = mesh.m_assemblies;
  if (stop(kComponentsStop)) return base + kComponentsStop;
  // Format 5 has component records only while stored_state is below 3. Formats below 5 have none
  // here and take their components from the volume block at the end.
  if (version >= 6 || (version == 5 && stored_state < 3)) {
    std::int32_t n;
    if (!in.i32(n)) return base + kComponentCountRead;
    // The least a record takes: 4 bytes of part index, 24 of vector and 128 of matrix, 156 in all.
    if (!legacy_plausible_count(in, n, 4 + 24 + 128)) return base + kComponentCountRange;
    components.assign(static_cast<std::size_t>(n), KestGeometry::KestComponent{});
    for (KestGeometry::KestComponent& c : components) {
      if (stop(kComponentStop)) return base + kComponentStop;
      // Formats below 14 store no parent, so 0, the index of the default root, stays in place.
      c.parent_assembly = 0;
      if (!in.i32(c.part_index)) return base + kComponentRead;
      if (version >= 14 && !in.i32(c.parent_assembly)) return base + kComponentRead;
      // Only format 5 gets here. The two strings must be consumed, or the doubles after them would
      // be read from the wrong position.
      if (version < 6) {
        std::string skipped;
        if (!in.narrow(skipped) || !in.narrow(skipped)) return base + kComponentRead;
      }
      if (!legacy_point(in, c.aux_vector) || !legacy_transformation(in, c.transformation))
        return base + kComponentRead;
      if (version >= 6 && !in.index_list(c.surface_ids)) return base + kComponentRead;
      if (version >= 26) {
        std::vector<int> ids;
        if (!in.index_list(ids)) return base + kComponentRead;
        c.related_ids.insert(ids.begin(), ids.end());
      }
      if (version >= 6 && !legacy_box(in, c.bounding_box)) return base + kComponentRead;
      if (!part_ok(c.part_index)) return base + kComponentPartIndex;
    }
  }

  if (version >= 14) {
    if (stop(kAssembliesStop)) return base + kAssembliesStop;
    std::int32_t n;
    if (!in.i32(n)) return base + kAssemblyCountRead;
    if (!legacy_plausible_count(in, n, 4 + 128)) {
      std::cerr << " Size of assembly container is " << n << std::endl;
      return base + kAssemblyCountRange;
    }
    assemblies.assign(static_cast<std::size_t>(n), KestGeometry::KestAssembly{});
    int index = 0;
    for (KestGeometry::KestAssembly& a : assemblies) {
      // The position becomes the index, which the parent match further down compares with.
      a.set_index(index++);
      if (!in.narrow(a.m_name) || !legacy_transformation(in, a.m_transformation))
        return base + kAssemblyRead;
      if (version >= 34) {
        std::int32_t count;
        if (!in.i32(count) || !in.fits(count, 8)) return base + kAssemblyRead;
        a.m_attributes.resize(static_cast<std::size_t>(count));
        for (auto& attribute : a.m_attributes)
          if (!in.wide(attribute.key) || !in.wide(attribute.value)) return base + kAssemblyRead;
      }
      // Records of formats 14 to 19 end here; their root flag and children are derived after the
      // loop.
      if (version < 20) continue;
      std::int32_t root;
      if (!in.i32(root)) return base + kAssemblyRead;
      a.set_root(root != 0);
      if (version >= 46 && !in.narrow(a.m_second_name)) return base + kAssemblyRead;
      std::int32_t children;
      if (!in.i32(children) || !in.fits(children, 8)) return base + kAssemblyRead;
      for (std::int32_t i = 0; i < children; ++i) {
        int child, is_assembly;
        if (!in.i32(child) || !in.i32(is_assembly)) return base + kAssemblyRead;
        a.add_child(child, is_assembly != 0);
      }
      std::vector<int> ids;
      if (!in.index_list(ids)) return base + kAssemblyRead;
      a.m_part_indices.insert(ids.begin(), ids.end());
      if (!in.index_list(ids)) return base + kAssemblyRead;
      a.m_component_indices.insert(ids.begin(), ids.end());
    }
    // Children and parents name their elements.
    for (const KestGeometry::KestAssembly& a : assemblies)
      for (const auto& [child, is_assembly] : a.children()) {
        // The flag picks the list the index points into. With 4 components, a component child may
        // be 0 to 3, and 4 fails.
        const std::size_t size = is_assembly ? assemblies.size() : components.size();
        if (child < 0 || static_cast<std::size_t>(child) >= size) return base + kAssemblyIndex;
      }
    // Runs after the range check, so it sees only child indices that name an element. Circular
    // nesting shares the code of a bad index.
    if (KestGeometry::assembly_inside_itself(assemblies)) return base + kAssemblyIndex;
    // With no assemblies the parents go unchecked, since the default root below takes the
    // components without looking at their parent.
    if (!assemblies.empty())
      for (const KestGeometry::KestComponent& c : components)
        if (c.parent_assembly < 0 || static_cast<std::size_t>(c.parent_assembly) >= assemblies.size())
          return base + kAssemblyIndex;
    // Formats 14 to 19 link only from component to parent, so the child lists are built in
    // reverse: component 3 with parent 1 becomes a child of assembly 1. Every assembly counts as a
    // root here.
    if (version < 20) {
      for (KestGeometry::KestAssembly& a : assemblies) {
        if (a.m_name.empty()) a.m_name = mesh.m_name;
        a.set_root(true);
        for (std::size_t i = 0; i < components.size(); ++i)
          if (components[i].parent_assembly == a.index())
            legacy_adopt(a, components[i], static_cast<int>(i));
      }
    }
  }

  if (assemblies.empty()) {
    KestGeometry::KestAssembly root;
    root.set_index(0);
    root.set_name(mesh.m_name);
    root.set_root(true);
    for (std::size_t i = 0; i < components.size(); ++i)
      legacy_adopt(root, components[i], static_cast<int>(i));
    assemblies.push_back(std::move(root));
  }

  if (version < 6) {
    if (stop(kVolumesStop)) return base + kVolumesStop;
    std::int32_t n;
    if (!in.i32(n)) return base + kVolumeCountRead;
    if (!legacy_plausible_count(in, n, 4 * 4 + 24)) {
      std::cerr << " Size of volume container is " << n << std::endl;
      return base + kVolumeCountRange;
    }
    // Format 5 with stored_state up to 2 keeps the components read above, and the volume records
    // overwrite some of their fields while the transformation stays.
    if (stored_state > 2 || version < 5)
      components.assign(static_cast<std::size_t>(n), KestGeometry::KestComponent{});
    for (KestGeometry::KestComponent& c : components) {
      int skipped;
      std::string name;
      // The order of the operands is the order in the stream, so they can't be rearranged.
      if (!in.i32(skipped) || !in.i32(skipped) || !in.i32(c.part_index) ||
          !legacy_point(in, c.aux_vector) || !in.narrow(name) || !in.index_list(c.surface_ids))
        return base + kVolumeRead;
      c.parent_assembly = 0;
      if (stored_state > 2 && !legacy_box(in, c.bounding_box)) return base + kVolumeRead;
      if (!part_ok(c.part_index)) return base + kVolumePartIndex;
    }
  }
  return -1;
}

}  // namespace QuorlitexCore::IO

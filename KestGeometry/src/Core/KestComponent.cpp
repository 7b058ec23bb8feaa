/*
 * Builds placed components from given values or as copies with shifted part and assembly indices,
 * and finds their display name: their own if set, else the part's, else an empty string for an
 * index outside the part list.
 */
#include <cstddef>
#include <utility>

#include "KestGeometry/src/Core/KestMeshRecords.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

KestComponent::KestComponent(int part_index_, int assembly_index,
                             const KestMath::Transformation& transform, const Vec3& vector,
                             std::optional<std::string>&& own_name)
    : part_index(part_index_),
      parent_assembly(assembly_index),
      transformation(transform),
      aux_vector(vector) {
  if (own_name.has_value()) {
    name = std::move(*own_name);
    // Moving the string out leaves the optional engaged, so this reset is what shows the caller an
    // empty one.
    own_name.reset();
  }
}

KestComponent KestComponent::offset_copy(const KestComponent& other, int assembly_offset,
                                         int part_offset) {
  // Box and surface ids are not carried over; recompute_bounding_box and reset_part_index_lists
  // fill them.
  KestComponent copy;
  copy.name = other.name;
  copy.part_index = other.part_index + part_offset;
  copy.parent_assembly = other.parent_assembly + assembly_offset;
  copy.transformation = other.transformation;
  copy.aux_vector = other.aux_vector;
  return copy;
}

std::string KestComponent::effective_name(const std::deque<KestPart>& parts) const {
  if (name.has_value()) return *name;
  if (!in_range(part_index, parts.size())) return {};
  return parts[static_cast<std::size_t>(part_index)].name;
}

}  // namespace KestGeometry

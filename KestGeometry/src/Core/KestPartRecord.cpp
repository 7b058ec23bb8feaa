// Part types, part predicates, the connectivity test and the copies with index offsets used
// when the parts of one mesh are inserted into another.

#include <cstddef>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// The cast turns a negative type into a very large value (-1 becomes 4294967295 with 32-bit
// unsigned), so the upper limit rejects it without a separate sign test.
bool type_between(int type, unsigned low, unsigned high) {
  const unsigned value = static_cast<unsigned>(type);
  return value >= low && value <= high;
}

int type_of(const KestPart& part) { return static_cast<int>(part.type); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Part type values

int translate_part_type(int type) {
  // Values outside 0..9 become 0, the default type. The rest keep their value except 7 and 8,
  // which trade places; applying the function twice therefore gives a valid type back unchanged.
  if (!type_between(type, 0, 9)) return 0;
  if (type == 7) return 8;
  if (type == 8) return 7;
  return type;
}

int translate_part_type_for_view(int type) { return translate_part_type(type); }

bool is_ecad_related_part_type(int type) { return type_between(type, 5, 9); }

// Type 6 is left out here although is_ecad_related_part_type accepts it: an ECAD component is
// related to ECAD but is not ECAD itself.
bool is_ecad_part_type(int type) { return type == 5 || type_between(type, 7, 9); }

// Types 5, 7, 8 and 9 share one name, so a name cannot be turned back into its type.
const char* part_type_name(int type) {
  switch (type) {
    case 0:
      return "Default";
    case 1:
      return "Rivet";
    case 2:
      return "Screw";
    case 3:
      return "Spring";
    case 4:
      return "Convex";
    case 6:
      return "ECAD Component";
    case 5:
    case 7:
    case 8:
    case 9:
      return "ECAD";
    default:
      return "Unknown";
  }
}

// ---------------------------------------------------------------------------------------
// Part predicates

bool KestPart::is_special_part() const { return type_between(type_of(*this), 2, 4); }

bool KestPart::has_replaceable_geometry() const { return type_between(type_of(*this), 2, 4); }

bool KestPart::is_ecad_or_ecad_component() const { return type_between(type_of(*this), 5, 9); }

bool KestPart::is_ecad() const { return is_ecad_part_type(type_of(*this)); }

// Looks at direct children only. Those with `second` set are skipped before their index is read,
// and a component without a valid part index is passed over.
bool KestAssembly::has_ecad_child_component(const KestMesh& mesh) const {
  for (const Child& child : m_children) {
    if (child.second || !in_range(child.first, mesh.m_components.size())) continue;
    const int part = mesh.m_components[static_cast<std::size_t>(child.first)].part_index;
    if (in_range(part, mesh.m_parts.size()) &&
        mesh.m_parts[static_cast<std::size_t>(part)].is_ecad()) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Connectivity

bool KestPart::is_single_connected_body() const {
  const std::size_t count = mesh.m_faces.size();
  if (count == 0 || is_special_part()) return true;

  // Depth-first search over face ids, which must equal the positions in m_faces. Two separate
  // shells of 6 faces reach 6 of 12 and give false.
  std::vector<bool> reached(count, false);
  std::vector<const DequeFace*> stack{&mesh.m_faces[0]};
  reached[0] = true;
  std::size_t reached_count = 1;

  auto cross_loop = [&](const DequeHalfedge* start) {
    walk_loop(start, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
      if (h.twin == nullptr || h.twin->face == nullptr) return;  // nothing to cross to
      const int id = h.twin->face->id;
      if (!in_range(id, count) || reached[static_cast<std::size_t>(id)]) return;
      // Marked when stacked, not when taken off, so each face is stacked and counted once and the
      // final comparison with the face count is exact.
      reached[static_cast<std::size_t>(id)] = true;
      stack.push_back(&mesh.m_faces[static_cast<std::size_t>(id)]);
      ++reached_count;
    });
  };
  while (!stack.empty()) {
    const DequeFace* face = stack.back();
    stack.pop_back();
    cross_loop(face->first);
    for (const DequeHalfedge* start : face->inner_loops) cross_loop(start);
  }
  return reached_count == count;
}

// ---------------------------------------------------------------------------------------
// Offset copies

KestPart KestPart::KestPart_offset_copy(const KestPart& other, const IndexOffsets& offsets) {
  // Starts from a default part and never assigns doctor or source, so neither carries anything
  // over from `other`.
  KestPart part;
  part.id = other.id + offsets.part;
  part.import_root = other.import_root + offsets.assembly;
  part.type = other.type;
  part.tag = other.tag;
  part.name = other.name;
  part.initialized = other.initialized;
  part.attributes = other.attributes;
  part.component_indices.reserve(other.component_indices.size());
  for (int component : other.component_indices) {
    part.component_indices.push_back(component + offsets.component);
  }

  DequeMesh::assign_copy(other.mesh, part.mesh);
  for (BrepSurfaceData& surface : part.mesh.m_surfaces) {
    // part.id already includes the offset, so surfaces and faces end up naming the new part
    // whatever they named before.
    surface.part = part.id;
    // The value -1 means no component and must survive the shift. Nets are treated alike: with an
    // offset of 10, net 3 becomes 13 while a negative net stays as it is.
    if (surface.component != -1) surface.component += offsets.component;
    if (surface.net >= 0) surface.net += offsets.net;
  }
  for (DequeFace& face : part.mesh.m_faces) {
    face.part = part.id;
    if (face.component != -1) face.component += offsets.component;
  }
  return part;
}

void PointerlessState3Mesh::offset_copy(PointerlessState3Mesh& output,
                                        const PointerlessState3Mesh& source, int part_offset,
                                        int component_offset, int net_offset) {
  // Output and source may be the same object, in which case the shift happens in place. Calling it
  // again on that object adds the offsets a second time.
  if (&output != &source) output = source;
  for (PointerlessFaceWithNeighbor& face : output.faces) {
    face.component += component_offset;
    face.part += part_offset;
  }
  for (BrepSurfaceData& surface : output.surfaces) {
    surface.component += component_offset;
    surface.part += part_offset;
    if (surface.net >= 0) surface.net += net_offset;
  }
  // Set elements are const, so the shifted edges go into a new set. Adding one offset to every
  // component index keeps their relative order, which makes the end the fitting hint; a wrong hint
  // would cost time, not correctness.
  std::set<SpecialElectricEdge> edges;
  for (const SpecialElectricEdge& edge : output.special_electric_edges) {
    edges.emplace_hint(edges.end(), edge.halfedge_id, edge.component_index + component_offset,
                       edge.surface_tag);
  }
  output.special_electric_edges.swap(edges);
}

}  // namespace KestGeometry

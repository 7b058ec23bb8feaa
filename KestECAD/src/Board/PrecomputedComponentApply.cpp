// Putting a loaded component into a mesh: merged into the board part that stands for it, or
// whole as new parts and components.
#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/PointTransform.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

using KestGeometry::DequeMesh;
using KestMath::Matrix4x4;
using KestMath::Vec3d;
using KestUtil::in_range;

const std::wstring kProductChannel = L"Quorlitex";

// For single references, where -1 stands for none and later becomes a null link or stays negative.
bool fits(std::int32_t index, std::size_t size) { return index == -1 || in_range(index, size); }
// List entries have no "none" value: a -1 in a related list would turn into base - 1 in
// append_part_mesh and name an element that was there before.
bool all_fit(const std::vector<std::int32_t>& list, std::size_t size) {
  for (std::int32_t i : list) {
    if (!in_range(i, size)) return false;
  }
  return true;
}

bool part_mesh_is_valid(const PrecomputedComponent::PartMesh& m) {
  const std::size_t nv = m.vertices.size(), nh = m.halfedges.size(), nf = m.faces.size(),
                    ns = m.surfaces.size();
  for (const auto& v : m.vertices) {
    if (!fits(v.halfedge, nh) || !all_fit(v.related, nv)) return false;
  }
  for (const auto& h : m.halfedges) {
    if (!fits(h.face, nf) || !fits(h.next, nh) || !fits(h.origin, nv) || !fits(h.prev, nh) ||
        !fits(h.twin, nh) || !all_fit(h.related, nh))
      return false;
  }
  for (const auto& f : m.faces) {
    if (!fits(f.surface, ns) || !fits(f.first, nh) || !all_fit(f.inner_loops, nh)) return false;
  }
  for (const auto& s : m.surfaces) {
    if (!all_fit(s.faces, nf)) return false;
  }
  return true;
}

// The transforms of one appended copy: `outer` x (`inner` x p); none in whole mode.
struct Placement {
  // Both pointers are set or both are null, since the methods test only the outer one. They are
  // not owned; the matrices must outlive the append.
  const Matrix4x4* outer = nullptr;
  const Matrix4x4* inner = nullptr;

  Vec3d point(const Vec3d& p) const {
    if (outer == nullptr) return p;
    return KestMath::transform_point(*outer, KestMath::transform_point(*inner, p));
  }
  // Takes the same order as point, inner before outer. The vector is a by-value copy, so rotating
  // it in place leaves the source record alone.
  Vec3d direction(Vec3d v) const {
    if (outer == nullptr) return v;
    inner->RotateVector(v);
    outer->RotateVector(v);
    return v;
  }
};

// Appends the elements of `source` behind those `target` holds; every reference grows by the
// base of its kind. Merging replaces a negative CTI by the part mesh's.
void append_part_mesh(const PrecomputedComponent::PartMesh& source, DequeMesh& target,
                      int part_index, const Placement& placement, bool merging) {
  // The bases must be read before the lists grow. With 8 vertices already in the target, vertex 2
  // of the source becomes vertex 10.
  const int bv = static_cast<int>(target.m_vertices.size());
  const int bh = static_cast<int>(target.m_halfedges.size());
  const int bf = static_cast<int>(target.m_faces.size());
  const int bs = static_cast<int>(target.m_surfaces.size());
  // Deques keep their elements in place while they grow, so the links stay valid.
  target.m_vertices.resize(target.m_vertices.size() + source.vertices.size());
  target.m_halfedges.resize(target.m_halfedges.size() + source.halfedges.size());
  target.m_faces.resize(target.m_faces.size() + source.faces.size());
  target.m_surfaces.resize(target.m_surfaces.size() + source.surfaces.size());
  // All four lists have their full length by now, so a link may point to an element that is filled
  // later. A negative index gives a null link.
  auto vertex = [&](std::int32_t i) { return i < 0 ? nullptr : &target.m_vertices[static_cast<std::size_t>(bv + i)]; };
  auto halfedge = [&](std::int32_t i) { return i < 0 ? nullptr : &target.m_halfedges[static_cast<std::size_t>(bh + i)]; };
  auto face = [&](std::int32_t i) { return i < 0 ? nullptr : &target.m_faces[static_cast<std::size_t>(bf + i)]; };
  // In whole mode a negative CTI stays, because apply stores the part mesh's CTI as the tag of the
  // new part. A merged copy has no part of its own, so the value is written into each face and
  // surface.
  auto cti = [&](std::int32_t value) { return merging && value < 0 ? source.cti : value; };

  for (std::size_t i = 0; i < source.vertices.size(); ++i) {
    const PrecomputedComponent::Vertex& from = source.vertices[i];
    KestGeometry::DequeVertex& to = *vertex(static_cast<std::int32_t>(i));
    to.id = bv + static_cast<int>(i);
    to.position = placement.point(from.position);
    to.halfedge = halfedge(from.halfedge);
    for (std::int32_t r : from.related) to.partners.insert(bv + r);
  }
  for (std::size_t i = 0; i < source.halfedges.size(); ++i) {
    const PrecomputedComponent::Halfedge& from = source.halfedges[i];
    KestGeometry::DequeHalfedge& to = *halfedge(static_cast<std::int32_t>(i));
    to.id = bh + static_cast<int>(i);
    to.face = face(from.face);
    to.next = halfedge(from.next);
    to.origin = vertex(from.origin);
    to.generator = from.generator != 0;
    to.prev = halfedge(from.prev);
    to.twin = halfedge(from.twin);
    for (std::int32_t r : from.related) to.related.insert(bh + r);
  }
  for (std::size_t i = 0; i < source.faces.size(); ++i) {
    const PrecomputedComponent::Face& from = source.faces[i];
    KestGeometry::DequeFace& to = *face(static_cast<std::int32_t>(i));
    to.id = bf + static_cast<int>(i);
    // Adding the base to -1 would name the last surface of the geometry already present instead of
    // none.
    to.surface = from.surface < 0 ? from.surface : bs + from.surface;
    to.attribute = cti(from.cti);
    to.partner = from.value_a;
    to.normal = placement.direction(from.normal);
    to.first = halfedge(from.first);
    to.surface_type = from.value_b;
    to.component = -1;
    to.part = part_index;
    to.inner_loops.clear();
    for (std::int32_t h : from.inner_loops) to.inner_loops.push_back(halfedge(h));
  }
  for (std::size_t i = 0; i < source.surfaces.size(); ++i) {
    const PrecomputedComponent::Surface& from = source.surfaces[i];
    KestGeometry::BrepSurfaceData& to = target.m_surfaces[static_cast<std::size_t>(bs) + i];
    to.axis = placement.direction(from.axis);
    to.origin = placement.point(from.origin);
    // Radii are copied unscaled, which suits placements that only rotate and translate.
    to.radius = from.first_parameter;
    to.second_radius = from.second_parameter;
    to.reversed = from.flag != 0;
    to.type = static_cast<KestGeometry::SurfaceType>(from.type);
    to.reference = from.vector;
    to.attribute = cti(from.cti);
    for (std::int32_t f : from.faces) to.faces.insert(bf + f);
    to.index = bs + static_cast<int>(i);
    to.part = part_index;
    to.component = -1;
    to.local_index = -1;
    to.net = -1;
  }
}

// UTF-8 of a name read as UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string utf8_name(std::wstring text) {
  // Each pass replaces one unit with a character that is no surrogate, so the loop ends, and the
  // conversion then meets only well-formed UTF-16.
  while (const std::optional<std::size_t> at = KestUtil::first_unpaired_surrogate(text))
    text[*at] = 0xFFFD;
  return KestUtil::wide_to_utf8(text);
}

}  // namespace

PrecomputedComponent::PrecomputedComponent(std::wstring path_) : path(std::move(path_)) {}

PrecomputedComponent::PrecomputedComponent(std::wstring path_,
                                           const std::optional<KestMath::Vec3d>& translation,
                                           const std::optional<KestMath::Vec3d>& rotation)
    : path(std::move(path_)) {
  if (translation && rotation) placement = placement_matrix(*translation, *rotation);
}

// The x rotation acts first and z last. With angles (90, 0, 90) a vector along y is turned onto
// the z axis and the final z rotation leaves it there; in the reverse order it would end up along
// x.
Matrix4x4 placement_matrix(const Vec3d& translation, const Vec3d& rotation_degrees) {
  const KestMath::Matrix3x3 rx = KestMath::rotation_matrix_degrees({1, 0, 0}, rotation_degrees.x);
  const KestMath::Matrix3x3 ry = KestMath::rotation_matrix_degrees({0, 1, 0}, rotation_degrees.y);
  const KestMath::Matrix3x3 rz = KestMath::rotation_matrix_degrees({0, 0, 1}, rotation_degrees.z);
  return Matrix4x4::from_rotation_translation(
      KestMath::multiply3x3(rz, KestMath::multiply3x3(ry, rx)), translation);
}

// From version 4 on, a given placement replaces the stored alignment. Before that, the two are
// combined with the placement acting first, and a stored alignment without a placement is not
// used. An old file with a placement but no alignment gets the warning and the default matrix, so
// apply still adds its geometry, only without that placement.
Matrix4x4 PrecomputedComponent::apply_matrix() const {
  if (version >= 4) {
    if (placement) return *placement;
    return stored_alignment ? *stored_alignment : Matrix4x4();
  }
  if (!placement) return Matrix4x4();
  if (stored_alignment) return *stored_alignment * *placement;
  KestUtil::get_logger()->log_warning(
      kProductChannel, L"The precomputed ECAD Component '" + path +
                           L"'does not support using the transformation from collaboration file. "
                           L"Recreate the qxe file to enable this feature.");
  return Matrix4x4();
}

bool PrecomputedComponent::references_are_valid() const {
  for (const Instance& instance : instances) {
    // Unlike element references, -1 is refused here: apply uses the index directly to pick a part
    // mesh.
    if (!in_range(instance.part_mesh_index, part_meshes.size())) return false;
  }
  for (const PartMesh& mesh : part_meshes) {
    if (!part_mesh_is_valid(mesh)) return false;
  }
  return true;
}

void PrecomputedComponent::apply(KestGeometry::KestMesh& mesh, bool whole_mode) const {
  // Both checks come before the first change, so a refused component leaves the mesh as it was.
  // The matrix is computed once for all instances, which also keeps the warning to one per call.
  if (!references_are_valid()) return;
  if (!whole_mode && mesh.m_parts.empty()) return;
  const Matrix4x4 m = apply_matrix();

  if (!whole_mode) {
    KestGeometry::KestPart& part = mesh.m_parts.back();
    const int part_index = static_cast<int>(mesh.m_parts.size()) - 1;
    // No component is created that could hold a placement, so it is worked into the coordinates. A
    // part mesh with 8 vertices and 3 instances is therefore copied three times and adds 24
    // vertices.
    for (const Instance& instance : instances) {
      const PartMesh& source = part_meshes[static_cast<std::size_t>(instance.part_mesh_index)];
      append_part_mesh(source, part.mesh, part_index, Placement{&m, &instance.placement}, true);
    }
    return;
  }

  // The local name hides the member, so the member has to be reached through this.
  const std::string name = utf8_name(this->name);
  mesh.m_name = name;
  const int assembly = static_cast<int>(mesh.m_assemblies.size());
  const int first_component = static_cast<int>(mesh.m_components.size());
  // Read before anything is added, as the base for the new indices. The components name parts that
  // the second loop creates in the order of the part meshes: with 4 parts present, part mesh 1
  // becomes part 5.
  const int first_part = static_cast<int>(mesh.m_parts.size());
  for (const Instance& instance : instances) {
    KestGeometry::KestComponent& component = mesh.m_components.emplace_back();
    component.parent_assembly = assembly;
    component.part_index = first_part + instance.part_mesh_index;
    component.aux_vector = instance.vector;
    // Here the component carries the placement and the geometry stays in its own coordinates, so
    // instances of one part mesh share a single part.
    component.transformation = m * instance.placement;
  }
  for (std::size_t j = 0; j < part_meshes.size(); ++j) {
    KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
    part.id = static_cast<int>(mesh.m_parts.size()) - 1;
    part.import_root = assembly;
    part.type = KestGeometry::KestPartType::Default;
    part.tag = part_meshes[j].cti;
    // Two part meshes of a component named A become A_0 and A_1; a single one is just A.
    part.name = part_meshes.size() > 1 ? name + "_" + std::to_string(j) : name;
    part.initialized = true;
    part.mesh.m_initialized = true;
    part.mesh.m_state = 3;
    // Builds the reverse of part_index: instance k became component first_component + k. A part
    // mesh without instances still becomes a part, with an empty list.
    for (std::size_t k = 0; k < instances.size(); ++k) {
      if (instances[k].part_mesh_index == static_cast<std::int32_t>(j))
        part.component_indices.push_back(first_component + static_cast<int>(k));
    }
    append_part_mesh(part_meshes[j], part.mesh, part.id, Placement{}, false);
  }
}

}  // namespace quorlitex

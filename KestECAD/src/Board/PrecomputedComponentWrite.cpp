// Writing pre-computed component files, and the matrices of the up-axis table.
#include <cstring>
#include <stdexcept>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestECAD/src/Board/PrecomputedComponentLayout.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace qxe {

// Arguments run row by row. Axes 0 to 2 take x, y and z, 3 to 5 their opposites. For axis 0 and
// offset 5 the point (5, 2, 3) becomes (-3, 2, 0): the new z is x - 5. Any other axis keeps the
// orientation and adds offset to z.
KestMath::Matrix4x4 up_axis_matrix(std::int32_t axis, double offset) {
  using M = KestMath::Matrix4x4;
  switch (axis) {
    case 0: return M(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, -offset, 0, 0, 0, 1);
    case 1: return M(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, -offset, 0, 0, 0, 1);
    case 2: return M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -offset, 0, 0, 0, 1);
    case 3: return M(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, offset, 0, 0, 0, 1);
    case 4: return M(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, offset, 0, 0, 0, 1);
    case 5: return M(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, offset, 0, 0, 0, 1);
    default: return M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, offset, 0, 0, 0, 1);
  }
}

// The rotation is transposed, but the translation only changes sign in its own row. For axis 0 and
// offset 5, t has the rows (0, 0, -1, 0), (0, 1, 0, 0), (1, 0, 0, -5) and the result (0, 0, 1, 0),
// (0, 1, 0, 0), (-1, 0, 0, 5). The bottom row is what a default Matrix4x4 holds.
KestMath::Matrix4x4 derived_alignment(std::int32_t axis, double offset) {
  const KestMath::Matrix4x4 t = up_axis_matrix(axis, offset);
  KestMath::Matrix4x4 m;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) m(r, c) = t(c, r);
    m(r, 3) = -t(r, 3);
  }
  return m;
}

}  // namespace qxe

KestMath::Matrix4x4 compute_alignment_transformation(std::int32_t axis, double offset,
                                                     const KestMath::AxesFrame& coordinate_system) {
  // The right factor acts first: a point goes from world into the coordinate system, and only
  // there is the up axis turned to +z.
  return qxe::up_axis_matrix(axis, offset) * KestMath::Matrix4x4::world_to_frame(coordinate_system);
}

namespace {

using KestGeometry::DequeMesh;
using KestGeometry::KestMesh;
using KestGeometry::KestPart;

// Little-endian bytes appended to a string.
class Bytes {
 public:
  template <class T>
  void put(T value) {
    char raw[sizeof(T)];
    // Copies the value as it lies in memory, so the byte order is that of the host and T must be
    // trivially copyable. The type passed decides how many bytes the file gets, so it must match
    // the reader's.
    std::memcpy(raw, &value, sizeof(T));
    out.append(raw, sizeof(T));
  }
  void i32(std::int32_t v) { put(v); }
  void f64(double v) { put(v); }
  void byte(std::uint8_t v) { put(v); }
  void vec3(const KestMath::Vec3d& v) {
    f64(v.x);
    f64(v.y);
    f64(v.z);
  }
  void matrix(const KestMath::Matrix4x4& m) {
    for (double e : m.elements()) f64(e);
  }
  // Count and UTF-16 code units; std::range_error for an element that is no code unit.
  void wide(const std::wstring& text) {
    const std::u16string units = KestUtil::to_u16(text);
    i32(static_cast<std::int32_t>(units.size()));
    for (char16_t u : units) put(static_cast<std::uint16_t>(u));
  }
  void narrow(const std::string& text) {
    i32(static_cast<std::int32_t>(text.size()));
    out.append(text);
  }
  // Count and ids; ids that name no element of a list of `size` are left out (a file holds
  // only references within its part mesh).
  void ids(const std::set<int>& list, std::size_t size) {
    // The count goes ahead of the ids, so the set is walked twice with the same test. {2, 9} with
    // size 5 gives count 1 and id 2.
    std::int32_t n = 0;
    for (int id : list) n += KestUtil::in_range(id, size) ? 1 : 0;
    i32(n);
    for (int id : list) {
      if (KestUtil::in_range(id, size)) i32(id);
    }
  }

  std::string out;
};

// The reader takes -1 as no reference. Ids are written unchecked, so they must be positions in the
// lists of the same mesh.
template <class Element>
std::int32_t id_of(const Element* element) {
  return element != nullptr ? element->id : -1;
}

// Field order is that of the mesh loop in read_geometry. A tag of -1 makes default_cti the mesh's
// value, and a face or surface attribute equal to that value is written as -1: with tag -1 and
// default_cti 7, attribute 7 becomes -1 and 3 stays 3.
void write_part_mesh(Bytes& b, const KestPart& part, std::int32_t default_cti) {
  const DequeMesh& m = part.mesh;
  b.i32(static_cast<std::int32_t>(m.m_vertices.size()));
  b.i32(static_cast<std::int32_t>(m.m_halfedges.size()));
  b.i32(static_cast<std::int32_t>(m.m_faces.size()));
  b.i32(static_cast<std::int32_t>(m.m_surfaces.size()));
  const std::int32_t mesh_cti = part.tag == -1 ? default_cti : part.tag;
  b.i32(mesh_cti);
  for (const KestGeometry::DequeVertex& v : m.m_vertices) {
    b.vec3(v.position);
    b.i32(id_of(v.halfedge));
    b.ids(v.partners, m.m_vertices.size());
  }
  for (const KestGeometry::DequeHalfedge& h : m.m_halfedges) {
    b.i32(id_of(h.face));
    b.i32(id_of(h.next));
    b.i32(id_of(h.origin));
    b.byte(h.generator ? 1 : 0);
    b.i32(id_of(h.prev));
    b.i32(id_of(h.twin));
    b.ids(h.related, m.m_halfedges.size());
  }
  for (const KestGeometry::DequeFace& f : m.m_faces) {
    b.i32(f.surface);
    b.i32(f.attribute == mesh_cti ? -1 : f.attribute);
    b.i32(f.partner);
    b.vec3(f.normal);
    b.i32(id_of(f.first));
    b.i32(f.surface_type);
    b.i32(static_cast<std::int32_t>(f.inner_loops.size()));
    // A null entry would become -1, which read_index_list refuses, so the list must hold only real
    // halfedges.
    for (const KestGeometry::DequeHalfedge* h : f.inner_loops) b.i32(id_of(h));
  }
  for (const KestGeometry::BrepSurfaceData& s : m.m_surfaces) {
    b.vec3(s.axis);
    b.vec3(s.origin);
    b.f64(s.radius);
    b.f64(s.second_radius);
    b.byte(s.reversed ? 1 : 0);
    b.i32(static_cast<std::int32_t>(s.type));
    b.vec3(s.reference);
    b.i32(s.attribute == mesh_cti ? -1 : s.attribute);
    b.ids(s.faces, m.m_faces.size());
  }
}

}  // namespace

// Gives the whole file as bytes, or nothing when no selected component places a part or a text
// cannot be converted. version must be 1 to 5 and is not checked here; each version test below has
// its twin in the reader. source_name, component_name and each attribute must not be empty, as the
// reader demands at least one unit.
std::optional<std::string> encode_precomputed_component(const KestMesh& mesh,
                                                        const std::set<int>& selection,
                                                        const PrecomputedComponentExport& data,
                                                        std::int32_t version) {
  // Selected components that place a part, and the new index of every used part.
  std::set<int> selected;
  for (int c : selection) {
    if (KestUtil::in_range(c, mesh.m_components.size()) &&
        KestUtil::in_range(mesh.m_components[static_cast<std::size_t>(c)].part_index, mesh.m_parts.size()))
      selected.insert(c);
  }
  // -1 marks an unused part and 0 a used one, until the loop below replaces each 0 by a running
  // number. With selected components on parts 1 and 3 of four, -1, 0, -1, 0 becomes -1, 0, -1, 1
  // and used is 2.
  std::vector<std::int32_t> new_index(mesh.m_parts.size(), -1);
  for (int c : selected) new_index[static_cast<std::size_t>(mesh.m_components[static_cast<std::size_t>(c)].part_index)] = 0;
  std::int32_t used = 0;
  for (std::int32_t& n : new_index) {
    if (n == 0) n = used++;
  }
  if (used == 0) return std::nullopt;

  Bytes b;
  try {
    b.out.append("qxe", 3);
    b.i32(version);
    b.wide(data.source_name);
    b.put(data.source_time);
    if (version >= 5) b.narrow(data.source_digest);
    if (version >= 3) b.wide(data.coordinate_system_name);
    b.i32(qxe::code_from_axis(data.up_axis));
    b.f64(data.offset);
    b.i32(data.default_cti);
    b.i32(static_cast<std::int32_t>(data.attributes.size()));
    for (const std::wstring& a : data.attributes) b.wide(a);
    if (version >= 4)
      b.matrix(compute_alignment_transformation(data.up_axis, data.offset, data.coordinate_system));

    if (version >= 2) {
      // The tables list all components and parts of the mesh in its own numbering, selected or
      // not; the new indexes count only for instances and part meshes.
      b.i32(static_cast<std::int32_t>(mesh.m_components.size()));
      for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
        b.byte(selected.count(static_cast<int>(c)) != 0 ? 1 : 0);
        b.i32(mesh.m_components[c].part_index);
        b.matrix(mesh.m_components[c].transformation);
      }
      b.i32(static_cast<std::int32_t>(mesh.m_parts.size()));
      for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
        const KestPart& part = mesh.m_parts[p];
        b.narrow(part.name);
        b.byte(new_index[p] != -1 ? 1 : 0);
        // The record must end here, as read_tables reads nothing more for an unused part.
        if (new_index[p] == -1) continue;
        b.i32(part.tag);
        b.i32(KestGeometry::translate_part_type_for_view(static_cast<int>(part.type)));
        b.i32(static_cast<std::int32_t>(part.mesh.m_surfaces.size()));
        for (const KestGeometry::BrepSurfaceData& s : part.mesh.m_surfaces) {
          b.i32(static_cast<std::int32_t>(s.type));
          // The attribute goes out unchanged here, whereas write_part_mesh folds the mesh's own
          // value to -1.
          b.i32(s.attribute);
        }
      }
    }

    b.wide(data.component_name);
    b.i32(static_cast<std::int32_t>(selected.size()));
    for (int c : selected) {
      const KestGeometry::KestComponent& component = mesh.m_components[static_cast<std::size_t>(c)];
      b.vec3(component.aux_vector);
      b.i32(new_index[static_cast<std::size_t>(component.part_index)]);
      b.matrix(mesh.component_world_transformation(c));
    }
    b.i32(used);
    // Ascending part order is the order in which the numbers were given, so each mesh lands at the
    // position its instances name.
    for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
      if (new_index[p] != -1) write_part_mesh(b, mesh.m_parts[p], data.default_cti);
    }
  } catch (const std::range_error&) {
    return std::nullopt;  // a text that is no UTF-16
  }
  // A member is not moved on return by itself; without std::move the bytes would be copied.
  return std::move(b.out);
}

bool write_precomputed_component(const KestMesh& mesh, const std::set<int>& selection,
                                 const std::wstring& path, const std::wstring& component_name,
                                 const std::wstring& source_name, std::int64_t source_time,
                                 const std::string& source_digest,
                                 const std::wstring& coordinate_system_name,
                                 const KestMath::AxesFrame& coordinate_system, std::int32_t up_axis,
                                 double offset, std::int32_t default_cti,
                                 const std::vector<std::wstring>& attributes) {
  const PrecomputedComponentExport data{component_name, source_name,       source_time,
                                        source_digest,  coordinate_system_name, coordinate_system,
                                        up_axis,        offset,            default_cti,
                                        attributes};
  const std::optional<std::string> bytes = encode_precomputed_component(mesh, selection, data, 5);
  if (!bytes) return false;
  // Every write, the sync and the close are checked; a failed file is removed.
  return static_cast<bool>(KestUtil::write_file_replacing(KestUtil::to_path(path), *bytes));
}

}  // namespace quorlitex

// Reading pre-computed component files: one failure code per read or check, in file order.
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <istream>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestECAD/src/Board/PrecomputedComponentLayout.h"
#include "foundation/math/IndexRange.h"
#include "foundation/serialization/BoundedInput.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

using KestUtil::BoundedInput;
using KestUtil::in_range;

// Smallest encoded size of the records whose counts the file gives: a list is never
// reserved beyond what the bytes left can hold.
constexpr std::size_t kComponentEntryBytes = 1 + 4 + 128;
// Four bytes of name length, one name byte and the used flag: 6 bytes is the least a part can
// take, since an unused part ends after its flag.
constexpr std::size_t kPartEntryBytes = 4 + 1 + 1;
constexpr std::size_t kSurfacePairBytes = 8;
constexpr std::size_t kVertexBytes = 24 + 4 + 4;
constexpr std::size_t kHalfedgeBytes = 4 + 4 + 4 + 1 + 4 + 4 + 4;
constexpr std::size_t kFaceBytes = 4 + 4 + 4 + 24 + 4 + 4 + 4;
constexpr std::size_t kSurfaceBytes = 24 + 24 + 8 + 8 + 1 + 4 + 24 + 4 + 4;

// Reserves room for `count` records, but never more than the bytes left can hold.
template <class List>
void reserve_bounded(List& list, std::int32_t count, std::size_t record_bytes,
                     const BoundedInput& in) {
  // With 320 bytes left and 32-byte vertices, a count of 1000000 reserves room for 10. The cast to
  // unsigned turns a negative count into a huge one, which reserves all that fits, so callers keep
  // negative counts out.
  const std::uint64_t fit = in.remaining() / record_bytes;
  list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), fit)));
}

// Takes 128 bytes in the order in which Bytes::matrix writes elements(); m keeps its old value
// when the read fails.
bool read_matrix(BoundedInput& in, KestMath::Matrix4x4& m) {
  std::array<double, 16> e{};
  if (!in.bytes(e.data(), sizeof(e))) return false;
  m = KestMath::Matrix4x4(e);
  return true;
}

// A wide text whose count must be at least `minimum`: the count's code, the minimum's code,
// the text's code.
std::int32_t read_wide(BoundedInput& in, std::wstring& text, std::int32_t minimum,
                       std::int32_t count_code) {
  // With count_code 442 an unreadable count gives 442, a count below minimum 446 and an unreadable
  // text 453. Since minimum is 0 or 1 in the calls here, a negative count is refused before the
  // text is read.
  std::int32_t n;
  if (!in.i32(n)) return count_code;
  if (n < minimum) return count_code + 4;
  if (!in.wide_units(n, text)) return count_code + 11;
  return 0;
}

// A reference that may be -1 (none) or must name an entry of a list of `size`.
bool reference_fits(std::int32_t index, std::size_t size) { return index == -1 || in_range(index, size); }

// An int32 count and that many indexes, each naming an entry of a list of `size`.
std::int32_t read_index_list(BoundedInput& in, std::vector<std::int32_t>& list, std::size_t size,
                             std::int32_t count_code, std::int32_t list_code) {
  // Unlike reference_fits, an entry of -1 is refused here: a list holds real indexes or is empty.
  // The size check precedes resize, so a count larger than the bytes left fails with list_code
  // before memory is taken for it.
  std::int32_t n;
  if (!in.i32(n) || n < 0) return count_code;
  if (!in.fits(n, 4)) return list_code;
  list.resize(static_cast<std::size_t>(n));
  for (std::int32_t& v : list) {
    if (!in.i32(v) || !in_range(v, size)) return list_code;
  }
  return 0;
}

// The comma operator stores the failing coordinate's code and then yields false; code is left
// alone when all three are read.
bool read_vec3(BoundedInput& in, KestMath::Vec3d& v, std::int32_t& code, std::int32_t x_code,
               std::int32_t y_code, std::int32_t z_code) {
  if (!in.f64(v.x)) return code = x_code, false;
  if (!in.f64(v.y)) return code = y_code, false;
  if (!in.f64(v.z)) return code = z_code, false;
  return true;
}

// Fills info and the version and alignment of component, field by field, so a failure can leave
// both partly filled. Attributes are appended, so info is expected to come in fresh. Some fields
// depend on the version: digest from 5, coordinate system name from 3, stored matrix from 4.
std::int32_t read_header(BoundedInput& in, PrecomputedComponent& component,
                         PrecomputedComponentInfo& info) {
  char magic[3];
  if (!in.bytes(magic, 3)) return 419;
  if (std::memcmp(magic, "qxe", 3) != 0) return 425;
  std::int32_t version;
  if (!in.i32(version)) return 431;
  if (version < 1 || version > 5) return 435;
  info.version = component.version = version;

  if (const std::int32_t code = read_wide(in, info.source_name, 1, 442)) return code;
  if (!in.value(info.source_time)) return 462;
  if (version >= 5) {
    std::int32_t n;
    if (!in.i32(n)) return 470;
    if (n < 0) return 474;
    info.source_digest.clear();
    if (n > 0) {
      if (!in.fits(n, 1)) return 483;
      std::string digest(static_cast<std::size_t>(n), '\0');
      if (!in.bytes(digest.data(), digest.size())) return 483;
      // Cuts the digest at its first zero byte; when there is none, find gives npos and substr
      // keeps the whole string.
      info.source_digest = digest.substr(0, digest.find('\0'));
    }
  }
  if (version >= 3) {
    if (const std::int32_t code = read_wide(in, info.coordinate_system_name, 0, 496)) return code;
  }
  std::int32_t axis_code;
  if (!in.i32(axis_code)) return 520;
  info.up_axis = qxe::axis_from_code(axis_code);
  if (!in.f64(info.offset)) return 537;
  if (!in.i32(info.default_cti)) return 542;
  std::int32_t attributes;
  if (!in.i32(attributes)) return 549;
  // A zero or negative count means no attributes and is no error.
  if (attributes > 0) {
    // Each attribute takes at least its count and one code unit.
    reserve_bounded(info.attributes, attributes, 6, in);
    for (std::int32_t i = 0; i < attributes; ++i) {
      std::wstring text;
      if (const std::int32_t code = read_wide(in, text, 1, 557)) return code;
      info.attributes.push_back(std::move(text));
    }
  }
  // Before version 4 the matrix is not stored. It is derived from axis and offset only when no
  // coordinate system is named, because the file gives just the name and not the axes; with a name
  // the alignment stays unset.
  if (version >= 4) {
    KestMath::Matrix4x4 m;
    if (!read_matrix(in, m)) return 581;
    component.stored_alignment = m;
  } else if (info.coordinate_system_name.empty()) {
    component.stored_alignment = qxe::derived_alignment(info.up_axis, info.offset);
  } else {
    component.stored_alignment.reset();
  }
  return 0;
}

// Reads the two tables that info_only callers still get. The component table comes first but
// points into the part table, so its indexes are checked only at the end, again with code 622. A
// zero or negative count adds no entries.
std::int32_t read_tables(BoundedInput& in, PrecomputedComponentInfo& info) {
  std::int32_t components;
  if (!in.i32(components)) return 607;
  if (components > 0) {
    reserve_bounded(info.components, components, kComponentEntryBytes, in);
    for (std::int32_t i = 0; i < components; ++i) {
      PrecomputedComponentInfo::ComponentEntry& e = info.components.emplace_back();
      if (!in.byte(e.selected)) return 617;
      if (!in.i32(e.part_index)) return 622;
      if (!read_matrix(in, e.transformation)) return 627;
    }
  }
  std::int32_t parts;
  if (!in.i32(parts)) return 634;
  if (parts > 0) {
    reserve_bounded(info.parts, parts, kPartEntryBytes, in);
    for (std::int32_t i = 0; i < parts; ++i) {
      PrecomputedComponentInfo::PartEntry& p = info.parts.emplace_back();
      std::int32_t n;
      if (!in.i32(n)) return 644;
      if (n < 1) return 648;
      if (!in.fits(n, 1)) return 655;
      p.name.assign(static_cast<std::size_t>(n), '\0');
      if (!in.bytes(p.name.data(), p.name.size())) return 655;
      // npos is the largest size, so min keeps the full length when the name has no zero byte.
      p.name.resize(std::min(p.name.size(), p.name.find('\0')));
      std::uint8_t used;
      if (!in.byte(used)) return 665;
      // An unused part has no further bytes in the file; its other fields stay as emplace_back
      // made them.
      if (used == 0) continue;
      if (!in.i32(p.cti)) return 678;
      if (!in.i32(p.part_type)) return 684;
      std::int32_t surfaces;
      if (!in.i32(surfaces)) return 691;
      if (surfaces > 0) reserve_bounded(p.surfaces, surfaces, kSurfacePairBytes, in);
      for (std::int32_t s = 0; s < surfaces; ++s) {
        std::pair<std::int32_t, std::int32_t> pair;
        if (!in.i32(pair.first)) return 702;
        if (!in.i32(pair.second)) return 708;
        p.surfaces.push_back(pair);
      }
    }
  }
  // A component names a part of the table, or none.
  for (const PrecomputedComponentInfo::ComponentEntry& e : info.components) {
    if (!reference_fits(e.part_index, info.parts.size())) return 622;
  }
  return 0;
}

// halfedges is the count announced at the head of the mesh, because the halfedges themselves
// follow later. The check still holds in the end, since read_halfedges reads exactly that many or
// fails. The related lists name vertices of this mesh, later ones included.
std::int32_t read_vertices(BoundedInput& in, PrecomputedComponent::PartMesh& mesh,
                           std::int32_t count, std::size_t halfedges) {
  reserve_bounded(mesh.vertices, count, kVertexBytes, in);
  std::int32_t code = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    PrecomputedComponent::Vertex& v = mesh.vertices.emplace_back();
    if (!read_vec3(in, v.position, code, 822, 827, 832)) return code;
    if (!in.i32(v.halfedge) || !reference_fits(v.halfedge, halfedges)) return 838;
    if ((code = read_index_list(in, v.related, static_cast<std::size_t>(count), 844, 851))) return code;
  }
  return 0;
}

// next, prev, twin and related are checked against the full count rather than the halfedges read
// so far, so halfedge 0 of 24 may name 23 as its twin.
std::int32_t read_halfedges(BoundedInput& in, PrecomputedComponent::PartMesh& mesh,
                            std::int32_t count, std::size_t vertices, std::size_t faces) {
  reserve_bounded(mesh.halfedges, count, kHalfedgeBytes, in);
  const auto own = static_cast<std::size_t>(count);
  for (std::int32_t i = 0; i < count; ++i) {
    PrecomputedComponent::Halfedge& h = mesh.halfedges.emplace_back();
    if (!in.i32(h.face) || !reference_fits(h.face, faces)) return 864;
    if (!in.i32(h.next) || !reference_fits(h.next, own)) return 869;
    if (!in.i32(h.origin) || !reference_fits(h.origin, vertices)) return 874;
    if (!in.byte(h.generator)) return 879;
    if (!in.i32(h.prev) || !reference_fits(h.prev, own)) return 884;
    if (!in.i32(h.twin) || !reference_fits(h.twin, own)) return 889;
    if (const std::int32_t code = read_index_list(in, h.related, own, 895, 902)) return code;
  }
  return 0;
}

std::int32_t read_faces(BoundedInput& in, PrecomputedComponent::PartMesh& mesh, std::int32_t count,
                        std::size_t halfedges, std::size_t surfaces) {
  reserve_bounded(mesh.faces, count, kFaceBytes, in);
  std::int32_t code = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    PrecomputedComponent::Face& f = mesh.faces.emplace_back();
    if (!in.i32(f.surface) || !reference_fits(f.surface, surfaces)) return 915;
    if (!in.i32(f.cti)) return 920;
    if (!in.i32(f.value_a)) return 925;
    if (!read_vec3(in, f.normal, code, 930, 935, 940)) return code;
    if (!in.i32(f.first) || !reference_fits(f.first, halfedges)) return 945;
    if (!in.i32(f.value_b)) return 950;
    if ((code = read_index_list(in, f.inner_loops, halfedges, 956, 963))) return code;
  }
  return 0;
}

std::int32_t read_surfaces(BoundedInput& in, PrecomputedComponent::PartMesh& mesh,
                           std::int32_t count, std::size_t faces) {
  reserve_bounded(mesh.surfaces, count, kSurfaceBytes, in);
  std::int32_t code = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    PrecomputedComponent::Surface& s = mesh.surfaces.emplace_back();
    if (!read_vec3(in, s.axis, code, 976, 981, 986)) return code;
    if (!read_vec3(in, s.origin, code, 991, 996, 1001)) return code;
    if (!in.f64(s.first_parameter)) return 1006;
    if (!in.f64(s.second_parameter)) return 1011;
    if (!in.byte(s.flag)) return 1016;
    if (!in.i32(s.type)) return 1021;
    if (!read_vec3(in, s.vector, code, 1027, 1032, 1037)) return code;
    if (!in.i32(s.cti)) return 1042;
    if ((code = read_index_list(in, s.faces, faces, 1048, 1055))) return code;
  }
  return 0;
}

// Reads what follows the tables: name, instances, then each part mesh with its four counts and its
// lists in the order vertices, halfedges, faces, surfaces. The order in
// encode_precomputed_component and write_part_mesh must stay the same, because the file has no
// field markers.
std::int32_t read_geometry(BoundedInput& in, PrecomputedComponent& component) {
  if (const std::int32_t code = read_wide(in, component.name, 1, 722)) return code;
  std::int32_t instances;
  if (!in.i32(instances)) return 744;
  std::int32_t code = 0;
  for (std::int32_t i = 0; i < instances; ++i) {
    // Each instance is kept once it is whole, so the list never outgrows the bytes read.
    PrecomputedComponent::Instance instance;
    if (!read_vec3(in, instance.vector, code, 753, 753, 753)) return code;
    if (!in.i32(instance.part_mesh_index)) return 758;
    if (!read_matrix(in, instance.placement)) return 763;
    component.instances.push_back(instance);
  }
  std::int32_t part_meshes;
  if (!in.i32(part_meshes)) return 771;
  // Instances precede the mesh count, so their indexes can be checked only now. A negative count
  // fails as soon as one instance exists, before it is cast to an unsigned size.
  for (const PrecomputedComponent::Instance& instance : component.instances) {
    if (part_meshes < 0 || !in_range(instance.part_mesh_index, static_cast<std::size_t>(part_meshes)))
      return 758;
  }
  for (std::int32_t m = 0; m < part_meshes; ++m) {
    std::array<std::int32_t, 4> counts{};
    constexpr std::array<std::int32_t, 4> count_codes{787, 792, 797, 802};
    for (std::size_t k = 0; k < counts.size(); ++k) {
      if (!in.i32(counts[k]) || counts[k] < 0) return count_codes[k];
    }
    std::int32_t cti;
    if (!in.i32(cti)) return 807;
    PrecomputedComponent::PartMesh& mesh = component.part_meshes.emplace_back();
    mesh.cti = cti;
    const auto [vertices, halfedges, faces, surfaces] = counts;
    const auto size = [](std::int32_t n) { return static_cast<std::size_t>(n); };
    if ((code = read_vertices(in, mesh, vertices, size(halfedges)))) return code;
    if ((code = read_halfedges(in, mesh, halfedges, size(vertices), size(faces)))) return code;
    if ((code = read_faces(in, mesh, faces, size(halfedges), size(surfaces)))) return code;
    if ((code = read_surfaces(in, mesh, surfaces, size(faces)))) return code;
  }
  // Bytes left after the last mesh make the file invalid, so a file whose counts are too small is
  // refused instead of being read in part.
  return in.remaining() == 0 ? 0 : 1064;
}

}  // namespace

// Returns 0 or the code of the first failed step. With info_only the result says nothing about the
// geometry, which is not read. Version 1 files have no tables, so components and parts get no
// entries.
std::int32_t read_precomputed_component(PrecomputedComponent& component, std::istream& stream,
                                        bool info_only, PrecomputedComponentInfo& info) {
  BoundedInput in(stream);
  if (const std::int32_t code = read_header(in, component, info)) return code;
  if (info.version >= 2) {
    if (const std::int32_t code = read_tables(in, info)) return code;
  }
  if (info_only) return 0;
  return read_geometry(in, component);
}

bool read_precomputed_component_info(const std::wstring& path, PrecomputedComponentInfo& info) {
  std::ifstream stream(KestUtil::to_path(path), std::ios::in | std::ios::binary);
  if (!stream.is_open()) return false;
  PrecomputedComponent scratch(path);
  return read_precomputed_component(scratch, stream, true, info) == 0;
}

// A file that cannot be opened and one that fails a check both give nullptr; a partly read
// component is destroyed with its unique_ptr. translation and rotation are passed to the
// constructor and play no part in reading.
std::unique_ptr<PrecomputedComponent> load_precomputed_component(
    const std::wstring& path, const std::optional<KestMath::Vec3d>& translation,
    const std::optional<KestMath::Vec3d>& rotation) {
  std::ifstream stream(KestUtil::to_path(path), std::ios::in | std::ios::binary);
  if (!stream.is_open()) return nullptr;
  auto component = std::make_unique<PrecomputedComponent>(path, translation, rotation);
  PrecomputedComponentInfo info;
  if (read_precomputed_component(*component, stream, false, info) != 0) return nullptr;
  return component;
}

}  // namespace quorlitex

namespace KestECAD {

// Same reading with codes 13 lower: the first code 419 becomes 406 and the last, 1064, becomes
// 1051; success stays 0.
std::int32_t read_precomputed_component(quorlitex::PrecomputedComponent& component,
                                        std::istream& stream, bool header_only,
                                        quorlitex::PrecomputedComponentInfo& header) {
  const std::int32_t code = quorlitex::read_precomputed_component(component, stream, header_only, header);
  return code == 0 ? 0 : code - 13;
}

// mesh is touched only after the whole file has been read and checked, so a false result leaves it
// as it was.
bool load_precomputed_component(KestGeometry::KestMesh& mesh, const std::wstring& path,
                                bool as_new_element) {
  std::ifstream stream(KestUtil::to_path(path), std::ios::in | std::ios::binary);
  if (!stream.is_open()) return false;
  quorlitex::PrecomputedComponent component(path);
  quorlitex::PrecomputedComponentInfo header;
  // The namespace is spelled out because the arguments are quorlitex types: an unqualified call
  // would also find quorlitex::read_precomputed_component through argument-dependent lookup and be
  // ambiguous.
  const std::int32_t code = KestECAD::read_precomputed_component(component, stream, false, header);
  stream.close();
  if (code != 0) return false;
  component.apply(mesh, as_new_element);
  return true;
}

}  // namespace KestECAD

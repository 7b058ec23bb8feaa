#pragma once
// Pre-computed ECAD component files (.qxe): the detailed geometry of one board component
// (its part meshes with their B-rep surfaces and its placed instances), written once by the
// component manager and read by the board import, the name matching and the core.
//
// Layout: little-endian, no padding. Wide strings are an int32 count and that many UTF-16
// code units (2 bytes each), narrow strings an int32 count and that many bytes; a matrix is
// 16 float64 in row-major order. Versions 1 to 5 are read; the writer writes version 5.
//
// The reader answers 0 or the code of the first failed read or check. Everything taken from
// the file is bounded before it is used: texts and lists are never allocated beyond the bytes
// left, and every element, part mesh and surface reference must name an entry of its list
// (-1 allowed where it means "none"), so a component that loads can be applied safely.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {
class KestMesh;
class KestPart;
}  // namespace KestGeometry

namespace quorlitex {

// What the header and table sections of a file give.
struct PrecomputedComponentInfo {
  struct ComponentEntry {
    std::uint8_t selected = 0;
    std::int32_t part_index = -1;  // into `parts`, or -1
    KestMath::Matrix4x4 transformation;
  };
  struct PartEntry {
    std::string name;
    std::int32_t cti = -1;  // the part's own; -1 for none and for unused parts
    std::int32_t part_type = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> surfaces;  // (surface type, CTI)
  };

  std::int32_t version = -1;
  std::wstring source_name;
  std::int64_t source_time = 0;  // seconds since 1970-01-01 00:00 UTC
  std::string source_digest;     // MD5, 32 lower-case hex digits, or empty
  std::wstring coordinate_system_name;
  std::int32_t up_axis = -1;  // 0 x, 1 y, 2 z, 3 -x, 4 -y, 5 -z (after the code mapping)
  double offset = 0.0;
  std::int32_t default_cti = -1;
  std::vector<std::wstring> attributes;
  std::vector<ComponentEntry> components;
  std::vector<PartEntry> parts;
  std::wstring file_name;  // kept for the component manager; the reader leaves it alone
};

class PrecomputedComponent {
 public:
  struct Instance {
    std::int32_t part_mesh_index = -1;
    KestMath::Vec3d vector{-1.0, -1.0, -1.0};
    KestMath::Matrix4x4 placement;
  };
  // Element records; every reference is an index within the same part mesh, -1 for none.
  struct Vertex {
    KestMath::Vec3d position;
    std::int32_t halfedge = -1;
    std::vector<std::int32_t> related;
  };
  struct Halfedge {
    std::int32_t face = -1;
    std::int32_t next = -1;
    std::int32_t origin = -1;
    std::uint8_t generator = 0;
    std::int32_t prev = -1;
    std::int32_t twin = -1;
    std::vector<std::int32_t> related;
  };
  struct Face {
    std::int32_t surface = -1;
    std::int32_t cti = -1;  // -1: the part mesh's CTI
    std::int32_t value_a = -1;
    KestMath::Vec3d normal;
    std::int32_t first = -1;
    std::int32_t value_b = -1;
    std::vector<std::int32_t> inner_loops;
  };
  struct Surface {
    KestMath::Vec3d axis;
    KestMath::Vec3d origin;
    double first_parameter = 0.0;
    double second_parameter = 0.0;
    std::uint8_t flag = 0;
    std::int32_t type = 0;
    KestMath::Vec3d vector;
    std::int32_t cti = -1;  // -1: the part mesh's CTI
    std::vector<std::int32_t> faces;
  };
  struct PartMesh {
    std::vector<Vertex> vertices;
    std::vector<Halfedge> halfedges;
    std::vector<Face> faces;
    std::vector<Surface> surfaces;
    std::int32_t cti = -1;
  };

  // No placement, no stored alignment.
  explicit PrecomputedComponent(std::wstring path);
  // With the placement of a collaboration file when both vectors are given: translation and
  // rotation angles in degrees about x, y and z (R = Rz Ry Rx).
  PrecomputedComponent(std::wstring path, const std::optional<KestMath::Vec3d>& translation,
                       const std::optional<KestMath::Vec3d>& rotation);

  // The matrix every instance is placed with (from the version, the placement and the stored
  // alignment). Logs the warning of an old file with a placement once per call.
  KestMath::Matrix4x4 apply_matrix() const;

  // Whole mode: part meshes become new parts and instances new components of `mesh`.
  // Otherwise every instance's geometry is transformed and appended to the last part of the
  // mesh. A component whose references do not fit its lists, and merging into a mesh without
  // parts, change nothing.
  void apply(KestGeometry::KestMesh& mesh, bool whole_mode) const;
  void merge_into_last_part(KestGeometry::KestMesh& mesh) const { apply(mesh, false); }

  // Every instance names a part mesh and every element reference an element of its list.
  bool references_are_valid() const;

  std::wstring path;
  std::int32_t version = -1;
  std::wstring name;
  std::deque<Instance> instances;
  std::deque<PartMesh> part_meshes;
  std::optional<KestMath::Matrix4x4> placement;
  std::optional<KestMath::Matrix4x4> stored_alignment;
};

// Rigid placement from a translation and three angles in degrees: R = Rz(g) Ry(b) Rx(a).
KestMath::Matrix4x4 placement_matrix(const KestMath::Vec3d& translation,
                                     const KestMath::Vec3d& rotation_degrees);

// Reads a file from `stream` (positioned at the magic). Fills `info` from the header and
// tables; unless `info_only` also `component` from the geometry section, and then the stream
// must end after the last part mesh. The stored alignment goes into `component` in both
// modes. 0 on success, else the code of the first failed check (419 to 1064).
std::int32_t read_precomputed_component(PrecomputedComponent& component, std::istream& stream,
                                        bool info_only, PrecomputedComponentInfo& info);
// Header and tables of the file at `path`; false when it does not open or does not read.
bool read_precomputed_component_info(const std::wstring& path, PrecomputedComponentInfo& info);
// The whole file with the optional placement; null when it does not open or does not read.
std::unique_ptr<PrecomputedComponent> load_precomputed_component(
    const std::wstring& path, const std::optional<KestMath::Vec3d>& translation,
    const std::optional<KestMath::Vec3d>& rotation);

// The matrix that turns the chosen model axis into +z with the offset plane at z = 0, applied
// to model coordinates taken in the coordinate system (up axis 0 to 5 as above; any other
// value keeps the axes).
KestMath::Matrix4x4 compute_alignment_transformation(std::int32_t axis, double offset,
                                                     const KestMath::AxesFrame& coordinate_system);

// What the writer puts into a file besides the geometry of the selected components.
struct PrecomputedComponentExport {
  std::wstring component_name;
  std::wstring source_name;
  std::int64_t source_time = 0;
  std::string source_digest;
  std::wstring coordinate_system_name;
  KestMath::AxesFrame coordinate_system{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::int32_t up_axis = 2;
  double offset = 0.0;
  std::int32_t default_cti = -1;
  std::vector<std::wstring> attributes;
};

// The bytes of a file of `version` (1 to 5) for the selected components of `mesh`; none when
// the selection uses no part. Selected indexes that name no component, or a component whose
// part index names no part, count as not selected. Older versions leave out what they lack.
std::optional<std::string> encode_precomputed_component(const KestGeometry::KestMesh& mesh,
                                                        const std::set<int>& selection,
                                                        const PrecomputedComponentExport& data,
                                                        std::int32_t version);

// Writes a version 5 file. False, and no file left behind, when the selection uses no part or
// the file cannot be written completely; an existing file then keeps its contents.
bool write_precomputed_component(const KestGeometry::KestMesh& mesh, const std::set<int>& selection,
                                 const std::wstring& path, const std::wstring& component_name,
                                 const std::wstring& source_name, std::int64_t source_time,
                                 const std::string& source_digest,
                                 const std::wstring& coordinate_system_name,
                                 const KestMath::AxesFrame& coordinate_system, std::int32_t up_axis,
                                 double offset, std::int32_t default_cti,
                                 const std::vector<std::wstring>& attributes);

}  // namespace quorlitex

namespace KestECAD {

// The core's reading of the same format: every failure code is 13 lower than the code of
// quorlitex::read_precomputed_component for the same field (0 stays 0).
std::int32_t read_precomputed_component(quorlitex::PrecomputedComponent& component,
                                        std::istream& stream, bool header_only,
                                        quorlitex::PrecomputedComponentInfo& header);

// Reads the file at the wide path and places it into `mesh` (as a new element when
// `as_new_element`, else merged into the mesh's last part). False, with the mesh unchanged,
// when the file does not open or does not read.
bool load_precomputed_component(KestGeometry::KestMesh& mesh, const std::wstring& path,
                                bool as_new_element);

}  // namespace KestECAD

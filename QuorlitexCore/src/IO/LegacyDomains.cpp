/*
 * Reads the domains of an older session in one forward pass, with format numbers deciding which
 * fields are present. For each domain the reader takes the header fields, then the net groups, the
 * base nets and the current nets; current nets also carry virtual nets. Results go straight into
 * the session and its domain configurations, so a failure leaves what was read up to then. Each
 * step returns -1 on success or the caller's base plus a step code, which is passed up unchanged.
 * The conductive elements, the mesh and the current domain index must already be in the session,
 * because the indices read here are checked against them.
 */
#include <cstdint>
#include <iostream>
#include <limits>

#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/IO/LegacyMeshData.h"
#include "electrics/src/Domains/VirtualNetShapes.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyDomainReaderName = "LegacyDomains.cpp";
constexpr double kLegacyDomainCountLimit = 1000000000.0;
constexpr int kLegacyIntMax = std::numeric_limits<int>::max();
constexpr int kLegacyIntMin = std::numeric_limits<int>::min();

// The values become part of the returned failure codes, so inserting or reordering an entry shifts
// the codes of those after it.
enum LegacyDomainCode : int {
  kDomainsStop = 1,
  kDomainCountRead,
  kDomainCountRange,
  kDomainStop,
  kDomainRead,
  kGroupCountRead,
  kGroupCountRange,
  kGroupStop,
  kGroupRead,
  kGroupVoltages,
  kGroupMembersRead,
  kInitialNetCountRead,
  kInitialNetCountRange,
  kInitialNetStop,
  kDomainNetRead,
  kNetElementIndex,
  kNetGroupIndex,
  kCurrentNetsStop,
  kCurrentNetCountRead,
  kCurrentNetCountRange,
  kVirtualNetRead,
  kVirtualNetIndex,
  kGroupMemberIndex,
  kCurrentDomainIndex,
};

// The limit is tested before the size check, so a negative count is refused here. Callers pass the
// summed bytes of a record's fixed fields and list counts as element_bytes.
bool legacy_domain_count(const LegacyInput& in, std::int32_t n, std::uint64_t element_bytes) {
  return static_cast<double>(n) >= 0.0 && static_cast<double>(n) <= kLegacyDomainCountLimit &&
         in.fits(n, element_bytes);
}

bool legacy_vec(LegacyInput& in, KestGeometry::Vec3& v) {
  return in.f64(v.x) && in.f64(v.y) && in.f64(v.z);
}

bool legacy_points(LegacyInput& in, std::vector<KestGeometry::Vec3>& points) {
  std::int32_t n;
  // 24 bytes are the three doubles of one point. The check has to come before the resize, which
  // takes its size from the stored count.
  if (!in.i32(n) || !in.fits(n, 24)) return false;
  points.resize(static_cast<std::size_t>(n));
  for (KestGeometry::Vec3& p : points)
    if (!legacy_vec(in, p)) return false;
  return true;
}

// Splits a combined code into the net's type flag and voltage kind. The old voltage path passes
// only 0 to 3, which all give voltage kind 0.
void legacy_apply_code(KestElectrics::ElectricNet& net, std::int32_t code) {
  const auto [flag, kind] = legacy_code_to_pair(code);
  net.set_type_flag(flag);
  net.set_voltage_current_type(static_cast<KestElectrics::VoltageCurrentType>(kind));
}

// The stored voltage of a net before format 31: one int.
void legacy_apply_old_voltage(KestElectrics::ElectricNet& net, std::int32_t v, int version) {
  // Before format 10 small values serve as markers: -1 is potential free, -2 touchable potential
  // free and 0 grounded. Any other value is the rated voltage itself, so 400 gives Potential with
  // 400, while the three markers leave the rated voltage unset.
  if (version < 10) {
    net.set_rated_voltage_raw(KestElectrics::kUnsetVoltage);
    if (v == -1) {
      legacy_apply_code(net, 0);
    } else if (v == -2) {
      legacy_apply_code(net, 3);
    } else if (v == 0) {
      legacy_apply_code(net, 2);
    } else {
      legacy_apply_code(net, 1);
      net.set_rated_voltage_raw(v);
    }
    return;
  }
  // Formats 10 to 13 store volts.
  if (version <= 13 && v != kLegacyIntMax && v != kLegacyIntMin)
    v = static_cast<std::int32_t>(static_cast<std::int64_t>(v) * 100);
  // From format 10 on the markers are the two ends of the int range, which is why the scaling
  // above leaves them out: multiplied by 100 they would no longer match here. A format 12 value of
  // 230 arrives as 23000. The rated voltage is written only in the last branch.
  if (v == kLegacyIntMax) {
    legacy_apply_code(net, 0);
  } else if (v == kLegacyIntMin) {
    legacy_apply_code(net, 3);
  } else if (v == 0) {
    legacy_apply_code(net, 2);
  } else {
    legacy_apply_code(net, 1);
    net.set_rated_voltage_raw(v);
  }
}

// Holds what stays the same for all domains of one read. The input, the session and the checkpoint
// are kept by reference and must outlive the reader.
class LegacyDomainReader {
 public:
  LegacyDomainReader(LegacyInput& in, Session& session, int version,
                     const LegacyCheckpoint& checkpoint, int base)
      : m_in(in), m_session(session), m_version(version), m_checkpoint(checkpoint), m_base(base) {}

  int read_domain(KestElectrics::Domain& domain, QXS2_DomainConfigurations& entry,
                  int stored_state, std::vector<int>& domain_values);

 private:
  // A true result means the read is to end, and the caller then returns m_base + code. The
  // checkpoint gets a number two lower than that: with base 100, kGroupStop is 8, so the
  // checkpoint sees 106 and the failure code is 108.
  bool stop(int code) {
    return m_checkpoint(kLegacyDomainReaderName, m_base + code - 2);
  }
  // One net record; -1 or a failure code.
  int read_net(KestElectrics::ElectricNet& net, bool current, const KestElectrics::Domain& domain,
               std::size_t groups);
  int read_virtual_nets(KestElectrics::ElectricNet& net, const KestElectrics::Domain& domain);

  LegacyInput& m_in;
  Session& m_session;
  int m_version;
  const LegacyCheckpoint& m_checkpoint;
  int m_base;
};

int LegacyDomainReader::read_domain(KestElectrics::Domain& domain,
                                    QXS2_DomainConfigurations& entry, int stored_state,
                                    std::vector<int>& domain_values) {
  LegacyInput& in = m_in;
  // Shared by the header fields up to the current configuration; the groups and nets below have
  // their own codes.
  const int fail = m_base + kDomainRead;
  std::string name;
  std::int32_t type;
  bool uses_global, exclude, third;
  if (!in.narrow(name) || !in.i32(type) || !in.int_flag(uses_global) || !in.int_flag(exclude) ||
      !in.int_flag(third))
    return fail;
  domain.set_name(name);
  domain.set_type(static_cast<KestElectrics::DomainType>(type));
  domain.set_uses_global_nets(uses_global);
  domain.set_exclude(exclude);
  domain.set_nets_taken(third);
  // From format 25 the validity of the nets is stored as a flag. Older formats derive it from a
  // state number: formats 13 to 24 store one per domain, and earlier ones use the caller's
  // stored_state. A state of 4 means valid nets, 3 does not. The number is also appended to
  // domain_values, which therefore grows only for formats below 25.
  if (m_version >= 25) {
    bool valid;
    if (!in.int_flag(valid)) return fail;
    domain.set_has_valid_nets(valid);
  } else {
    std::int32_t value = stored_state;
    if (m_version >= 13 && !in.i32(value)) return fail;
    domain_values.push_back(value);
    domain.set_has_valid_nets(value > 3);
  }
  // The sphere and the box must be in the domain before its nets are read, since read_net hands
  // the domain on for restricting planes.
  KestGeometry::Vec3 center;
  double radius, radius_squared;
  if (!legacy_vec(in, center) || !in.f64(radius) || !in.f64(radius_squared) ||
      !legacy_vec(in, domain.box_min()) || !legacy_vec(in, domain.box_max()))
    return fail;
  domain.set_stored_sphere(center, radius, radius_squared);
  // Formats before 25 store no configuration index, so 0 stays in place.
  entry.current_configuration = 0;
  if (m_version >= 25 && !in.i32(entry.current_configuration)) return fail;

  KestElectrics::DomainElectricNets& nets = domain.electric_nets();
  std::vector<int> ungrouped;  // members listed by groups whose flag byte is 0
  if (m_version >= 41) {
    std::int32_t count;
    if (!in.i32(count)) return m_base + kGroupCountRead;
    // One group takes at least 23 bytes by this sum, 12 of them for the three colour components.
    if (!legacy_domain_count(in, count, 2 + 4 + 1 + 12 + 4)) return m_base + kGroupCountRange;
    nets.net_groups().resize(static_cast<std::size_t>(count));
    for (KestElectrics::NetGroup& group : nets.net_groups()) {
      if (stop(kGroupStop)) return m_base + kGroupStop;
      std::wstring group_name;
      bool members;
      std::int32_t red, green, blue;
      if (!in.wide(group_name) || !in.flag_byte(members) || !in.i32(red) || !in.i32(green) ||
          !in.i32(blue))
        return m_base + kGroupRead;
      group.set_name(std::move(group_name));
      group.set_color_components(red, green, blue);
      if (!read_legacy_group_voltages(in, group, m_version)) return m_base + kGroupVoltages;
      std::vector<int> listed;
      if (!in.index_list(listed)) return m_base + kGroupMembersRead;
      // The flag byte decides what the list means: either the members of this group, or nets that
      // are to belong to no group. Neither can be checked yet, because the current nets they index
      // come later in the input.
      if (members)
        group.member_nets().insert(listed.begin(), listed.end());
      else
        ungrouped.insert(ungrouped.end(), listed.begin(), listed.end());
    }
  }
  // Taken after the groups are complete, as the limit for the group index of each net. Nets of
  // formats before 41 get -1 and skip that check.
  const std::size_t groups = nets.net_groups().size();

  std::int32_t count;
  if (!in.i32(count)) return m_base + kInitialNetCountRead;
  if (!legacy_domain_count(in, count, 4 + 4 + 4)) {
    std::cerr << " Size of domain initial electric nets container is " << count << std::endl;
    return m_base + kInitialNetCountRange;
  }
  nets.base_nets().reserve(static_cast<std::size_t>(count));
  // Base nets are read with current set to false, so their records end after the element list.
  for (std::int32_t i = 0; i < count; ++i) {
    if (stop(kInitialNetStop)) return m_base + kInitialNetStop;
    KestElectrics::ElectricNet& net = nets.base_nets().emplace_back(KestElectrics::ConductiveElementList{});
    const int read = read_net(net, false, domain, groups);
    if (read != -1) return read;
  }

  if (stop(kCurrentNetsStop)) return m_base + kCurrentNetsStop;
  if (!in.i32(count)) return m_base + kCurrentNetCountRead;
  // A current net needs four more bytes than a base net, for the virtual net data that follows it.
  if (!legacy_domain_count(in, count, 4 + 4 + 4 + 4)) {
    std::cerr << " Size of domain current nets container is " << count << std::endl;
    return m_base + kCurrentNetCountRange;
  }
  nets.nets().reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    KestElectrics::ElectricNet& net = nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    const int read = read_net(net, true, domain, groups);
    if (read != -1) return read;
  }
  // Group members and collected nets name current nets.
  const std::size_t current = nets.nets().size();
  for (const KestElectrics::NetGroup& group : nets.net_groups())
    for (int member : group.member_nets())
      if (!KestUtil::in_range(member, current)) return m_base + kGroupMemberIndex;
  // Done after all current nets are read, so the reset overrides the group index stored in the
  // net's own record.
  for (int listed : ungrouped) {
    if (!KestUtil::in_range(listed, current)) return m_base + kGroupMemberIndex;
    nets.nets()[static_cast<std::size_t>(listed)].set_group_index(-1);
  }
  return -1;
}

// Takes the fields in stored order, so each version test must consume exactly what that format
// wrote or the following fields are read from the wrong place. The group index is checked last,
// after the elements are resolved.
int LegacyDomainReader::read_net(KestElectrics::ElectricNet& net, bool current,
                                 const KestElectrics::Domain& domain, std::size_t groups) {
  LegacyInput& in = m_in;
  const int fail = m_base + kDomainNetRead;
  std::wstring name;
  if (!in.utf8(name)) return fail;
  net.set_name(name);
  // Formats 8 to 11 hold an extra int here that is read only to move past it.
  if (m_version >= 8 && m_version <= 11) {
    std::int32_t skipped;
    if (!in.i32(skipped)) return fail;
  }
  // Up to format 30 one int stands for both the kind and the voltage; later formats store the
  // code, the minimum and the rated voltage separately.
  if (m_version < 31) {
    std::int32_t v;
    if (!in.i32(v)) return fail;
    legacy_apply_old_voltage(net, v, m_version);
  } else {
    std::int32_t code, min_voltage, rated_voltage;
    if (!in.i32(code) || !in.i32(min_voltage) || !in.i32(rated_voltage)) return fail;
    legacy_apply_code(net, code);
    net.set_min_voltage_raw(min_voltage);
    net.set_rated_voltage_raw(rated_voltage);
  }
  if (m_version >= 41) {
    std::int32_t max_voltage, group;
    if (!in.i32(max_voltage) || !in.i32(group)) return fail;
    net.set_max_voltage_raw(max_voltage);
    net.set_group_index(group);
  } else {
    // Formats before 41 have neither a maximum voltage nor groups, so both are set to their "none"
    // values.
    net.set_max_voltage_raw(KestElectrics::kUnsetVoltage);
    net.set_group_index(-1);
  }
  std::vector<int> elements;
  if (!in.index_list(elements)) return fail;
  const auto& model_elements = m_session.m_conductive_element_data.elements;
  // The stored numbers index the session's conductive elements, which
  // read_legacy_conductive_elements fills; that has to run before the domains are read.
  for (int e : elements) {
    if (!KestUtil::in_range(e, model_elements.size())) return m_base + kNetElementIndex;
    net.conductive_elements().emplace_back(model_elements[static_cast<std::size_t>(e)]);
  }
  if (net.group_index() != -1 && !KestUtil::in_range(net.group_index(), groups))
    return m_base + kNetGroupIndex;
  if (!current) return -1;
  return read_virtual_nets(net, domain);
}

// Formats before 29 hold at most one virtual net, a point on a face; later ones hold a counted
// list with full geometry.
int LegacyDomainReader::read_virtual_nets(KestElectrics::ElectricNet& net,
                                          const KestElectrics::Domain& domain) {
  LegacyInput& in = m_in;
  const int fail = m_base + kVirtualNetRead;
  const KestGeometry::KestMesh& mesh = m_session.m_model;
  if (m_version < 29) {
    KestGeometry::Vec3 point;
    std::int32_t face;
    if (!legacy_vec(in, point) || !in.i32(face)) return fail;
    // Face -1 means the net has no virtual net. The point has been consumed by then, so the input
    // stands at the next record.
    if (face == -1) return -1;
    if (!KestUtil::in_range(face, mesh.m_faces.size())) return m_base + kVirtualNetIndex;
    KestElectrics::ElectricNetVirtualNet& v = net.virtual_net_list().emplace_back();
    v.type = KestElectrics::VirtualNetType::Point;
    v.face = face;
    v.direction = mesh.m_faces[static_cast<std::size_t>(face)].normal;
    v.offset = 0.0;
    // The origin is moved 0.001 against the face normal: with normal (0,0,1) a point at z = 5
    // becomes 4.999.
    v.origin = point - 0.001 * v.direction;
    return -1;
  }
  std::int32_t count;
  // The sum is 72 bytes: type, origin, face, direction and offset, plus the counts of the boundary
  // and polygon lists, which may be empty.
  if (!in.i32(count) || !in.fits(count, 4 + 24 + 4 + 24 + 8 + 4 + 4)) return fail;
  net.virtual_net_list().resize(static_cast<std::size_t>(count));
  for (KestElectrics::ElectricNetVirtualNet& v : net.virtual_net_list()) {
    std::int32_t type;
    std::vector<int> boundary;
    if (!in.i32(type) || !legacy_vec(in, v.origin) || !in.i32(v.face) ||
        !legacy_vec(in, v.direction) || !in.f64(v.offset) || !in.index_list(boundary) ||
        !legacy_points(in, v.polygon))
      return fail;
    // Types 3 and 4 count only from format 38; in format 37 a stored 3 becomes Unset. An unknown
    // type does not fail the read, and its remaining fields are still consumed.
    const bool kept = type == 1 || type == 2 || (m_version >= 38 && (type == 3 || type == 4));
    v.type = kept ? static_cast<KestElectrics::VirtualNetType>(type)
                  : KestElectrics::VirtualNetType::Unset;
    v.boundary_surfaces.insert(boundary.begin(), boundary.end());
    if (m_version >= 38) {
      std::int32_t skipped, n;
      if (!in.i32(skipped) || !legacy_points(in, v.points)) return fail;
      if (!in.i32(n) || !in.fits(n, 12)) return fail;
      v.triangles.resize(static_cast<std::size_t>(n));
      for (KestGeometry::kest_Triangle& t : v.triangles)
        if (!in.i32(t[0]) || !in.i32(t[1]) || !in.i32(t[2])) return fail;
      if (!in.index_list(v.triangle_surfaces)) return fail;
      if (!in.i32(n) || !in.fits(n, 4 + 48 + 16 + 4)) return fail;
      v.surfaces.resize(static_cast<std::size_t>(n));
      // A surface's index is its place in the list, which is also what triangle_surfaces refers
      // to.
      int position = 0;
      for (KestGeometry::BrepSurfaceData& s : v.surfaces) {
        std::int32_t kind;
        if (!in.i32(kind) || !legacy_vec(in, s.origin) || !legacy_vec(in, s.axis) ||
            !in.f64(s.radius) || !in.f64(s.second_radius) || !in.int_flag(s.reversed))
          return fail;
        s.type = static_cast<KestGeometry::SurfaceType>(kind);
        s.index = position++;
        // These fields have no stored counterpart and get fixed values.
        s.attribute = 0;
        s.component = s.part = s.local_index = s.net = -1;
        s.reference = KestGeometry::Vec3(-1.0, -1.0, -1.0);
      }
    }
    // Stored indices name their elements before anything walks them.
    if ((v.face != -1 && !KestUtil::in_range(v.face, mesh.m_faces.size())))
      return m_base + kVirtualNetIndex;
    for (int s : v.boundary_surfaces)
      if (!KestUtil::in_range(s, mesh.m_surfaces.size())) return m_base + kVirtualNetIndex;
    for (const KestGeometry::kest_Triangle& t : v.triangles)
      for (int p : t)
        if (!KestUtil::in_range(p, v.points.size())) return m_base + kVirtualNetIndex;
    // Unlike the boundary surfaces, a triangle may have -1 here for no surface.
    for (int s : v.triangle_surfaces)
      if (s != -1 && !KestUtil::in_range(s, v.surfaces.size())) return m_base + kVirtualNetIndex;
    // The range checks above must stay ahead of this, because the rebuilding starts from the
    // stored points and triangles. A plane with a stored polygon keeps it; only one without is
    // restricted to the domain.
    if (v.is_solid_kind()) {
      v.rebuild_mesh();
      v.rebuild_ray_tracer();
    } else if (v.type == KestElectrics::VirtualNetType::Plane && v.polygon.empty()) {
      KestElectrics::restrict_to_domain(v, domain, mesh);
    }
  }
  return -1;
}

}  // namespace

int read_legacy_domains(LegacyInput& in, QXS2_Session& target, int version, int stored_state,
                        std::vector<int>& domain_values, const LegacyCheckpoint& checkpoint,
                        int base) {
  // The session must already hold one domain and the target one configuration, as the first record
  // is read into the last of each.
  Session& session = *target.session;
  if (checkpoint(kLegacyDomainReaderName, base + kDomainsStop - 2)) return base + kDomainsStop;
  std::int32_t count;
  if (!in.i32(count)) return base + kDomainCountRead;
  // The 88 bytes are eleven doubles: sphere centre, two radii and two box corners.
  if (!legacy_domain_count(in, count, 4 + 4 + 12 + 4 + 88 + 4)) return base + kDomainCountRange;
  LegacyDomainReader reader(in, session, version, checkpoint, base);
  for (std::int32_t i = 0; i < count; ++i) {
    if (checkpoint(kLegacyDomainReaderName, base + kDomainStop - 2)) return base + kDomainStop;
    // A domain and its configuration are added together, so both lists grow in step and back()
    // names a matching pair. Three records add two of each.
    if (i > 0) {
      session.domains().emplace_back(session.m_model);
      target.domain_configurations.emplace_back();
    }
    const int read = reader.read_domain(session.domains().back(),
                                        target.domain_configurations.back(), stored_state,
                                        domain_values);
    if (read != -1) return read;
  }
  // The index was set before the domains were known, so it can only be checked now. A value of -1
  // is accepted as no current domain.
  const int current = session.get_current_domain_index();
  if (current != -1 && !KestUtil::in_range(current, session.domains().size()))
    return base + kCurrentDomainIndex;
  return -1;
}

}  // namespace QuorlitexCore::IO

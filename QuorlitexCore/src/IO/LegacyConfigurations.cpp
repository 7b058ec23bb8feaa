/*
 * Decodes the configuration section of an old session into the target's per-domain configuration
 * lists. The input is one sequential stream whose layout depends on the format version, so even
 * values that are dropped must be consumed in their stored order, or all later reads shift. The
 * entry function passes over the old net list and settings, then uses one reader object for all
 * domains. That reader takes a configuration's head, standard table, overrides and entity, and
 * ends with one of two pair layouts: full tables below format 8, an index matrix with cell lists
 * from 8 on. Success is -1; a failure or a stop requested by the checkpoint returns the base plus
 * a step code.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/IO/LegacyMeshData.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyConfigurationReaderName = "LegacyConfigurations.cpp";
// Upper bound for the stored counts that are range-checked. It also keeps n * n within 64 bits
// where a count is squared: 1e9 squared is 1e18.
constexpr double kLegacyConfigurationCountLimit = 1000000000.0;

// Offsets added to the caller's base to name the step that failed. The values follow from the
// order, so an enumerator inserted in the middle renumbers all that come after it.
enum LegacyConfigurationCode : int {
  kSectionStop = 1,
  kOldNetCountRead,
  kOldNetCountRange,
  kOldNetRead,
  kSettingsStop,
  kOldSettingsRead,
  kConfigurationCountRead,
  kConfigurationStop,
  kConfigurationHeadRead,
  kStandardTableRead,
  kStandardTableCount,
  kOverrideRead,
  kGalopRead,
  kAltitudeRead,
  kEntityRead,
  kEntityGroup,
  kConfigurationTailRead,
  kPairIndexCountRead,
  kPairCountRange,
  kPairMatrixRead,
  kPairSettingsStop,
  kPairSettingsCount,
  kPairSettingsRead,
  kClearanceStop,
  kClearanceResultsCount,
  kClearanceResultRead,
  kCreepageStop,
  kCreepageResultsCount,
  kCreepageResultRead,
  kPolylinesStop,
  kPolylinesRead,
  kPolylinesEndStop,
  kNamedSetsRead,
  kPairDataEndStop,
  kPairMatrixIndex,
  kOldPairCountRead,
  kOldPairCountRange,
  kOldPairSettingsRead,
  kOldClearanceStop,
  kOldCreepageStop,
  kOldTableRead,
  kOldTableSize,
  kOldClearanceEndStop,
  kOldCreepageEndStop,
  kOldTableListRead,
  kSectionEndStop,
  kTrailerRead,
};

// Accepts a count from 0 to the limit whose elements can still be in the input. Callers pass the
// smallest stored size of an element, so a corrupt count is refused before memory is reserved for
// it. With element_bytes 0 the caller makes its own size check.
bool legacy_config_count(const LegacyInput& in, std::int32_t n, std::uint64_t element_bytes) {
  return static_cast<double>(n) >= 0.0 &&
         static_cast<double>(n) <= kLegacyConfigurationCountLimit && in.fits(n, element_bytes);
}

// A count that the file does not check: below 1 means none; more than the bytes left fails.
bool legacy_unchecked_count(LegacyInput& in, std::int32_t& n, std::uint64_t element_bytes) {
  if (!in.i32(n)) return false;
  // The caller's variable is changed too: a stored -3 becomes 0, so the loop that follows does not
  // run and nothing is skipped.
  if (n < 1) n = 0;
  return in.fits(n, element_bytes);
}

// Six 32-bit integers, 24 bytes, in this order.
bool legacy_date(LegacyInput& in, KestUtil::Date& d) {
  return in.i32(d.year) && in.i32(d.month) && in.i32(d.day) && in.i32(d.hour) &&
         in.i32(d.minute) && in.i32(d.second);
}

bool legacy_dvec(LegacyInput& in, KestMath::Vec3d& v) {
  return in.f64(v.x) && in.f64(v.y) && in.f64(v.z);
}

// Same 24-byte layout as legacy_dvec, but for the geometry library's vector type.
bool legacy_gvec(LegacyInput& in, KestGeometry::Vec3& v) {
  return in.f64(v.x) && in.f64(v.y) && in.f64(v.z);
}

// Keeps references only, so the input, target and checkpoint must outlive it. The position in m_in
// is the state its methods share: each continues where the previous one ended, which fixes the
// order in which they may be called.
class LegacyConfigurationReader {
 public:
  LegacyConfigurationReader(LegacyInput& in, QXS2_Session& target, int version,
                            const LegacyCheckpoint& checkpoint, int base)
      : m_in(in), m_target(target), m_version(version), m_checkpoint(checkpoint), m_base(base) {}

  // Returns -1 or a failure code; after a failure `c` stays partly filled. `domain_value` matters
  // only below format 25.
  int read_configuration(QXS2_Configuration& c, KestElectrics::Domain& domain, int domain_value);

 private:
  // True when the checkpoint asks to stop. It receives the base plus the code minus 2:
  // kSettingsStop is 5, so the checkpoint sees base + 3 while the caller gets base + 5.
  bool stop(int code) { return m_checkpoint(kLegacyConfigurationReaderName, m_base + code - 2); }
  int code(int c) const { return m_base + c; }
  // -1 or a failure code.
  int read_standard_table(KestElectrics::deprecated::StandardTable& t);
  // Strings of the standard table are UTF-8 below format 18 and wide from 18 on.
  bool read_text(std::wstring& text) { return m_version < 18 ? m_in.utf8(text) : m_in.wide(text); }
  int read_pair_data(QXS2_Configuration& c, KestElectrics::Domain& domain);
  bool read_result(QXS2_PairResult& r, bool creepage, KestElectrics::Domain& domain);
  bool read_result_head(QXS2_PairResult& r);
  bool read_segments(QXS2_PairResult& r, bool creepage, KestElectrics::Domain& domain);
  // Segments below format 5: a count of points, every two of them a segment.
  bool read_point_segments(std::vector<QXS2_Segment>& segments);
  bool read_old_result(QXS2_PairResult& r, bool creepage, KestElectrics::Domain& domain);
  // Passes over the extra list that follows each result table below format 6.
  bool skip_old_list();
  int read_old_pair_data(QXS2_Configuration& c, KestElectrics::Domain& domain);
  bool read_path_record(QXS2_PathRecord& p);

  LegacyInput& m_in;
  // Used for the session's mesh, whose size separates mesh primitives from virtual nets.
  QXS2_Session& m_target;
  int m_version;
  const LegacyCheckpoint& m_checkpoint;
  int m_base;
};

// Reads the descriptive fields, then three counted lists: material groups, clearance intervals and
// creepage intervals. Each list is cleared first, so entries the table held before do not survive.
int LegacyConfigurationReader::read_standard_table(KestElectrics::deprecated::StandardTable& t) {
  LegacyInput& in = m_in;
  const int fail = code(kStandardTableRead);
  if (!read_text(t.location) || !read_text(t.name) || !in.int_flag(t.valid) ||
      !in.i32(t.version) || !read_text(t.info))
    return fail;
  // Below format 22 voltages are stored in hundreds: 5 becomes 500. The product is formed in 64
  // bits because a large stored value would overflow an int multiplication.
  auto volts = [this](int v) {
    return m_version < 22 ? static_cast<int>(static_cast<std::int64_t>(v) * 100) : v;
  };
  std::int32_t n;
  if (!in.i32(n)) return fail;
  if (!legacy_config_count(in, n, 8)) return code(kStandardTableCount);
  t.material_groups.clear();
  t.material_groups.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    KestElectrics::deprecated::MaterialGroup& g = t.material_groups.emplace_back();
    if (!read_text(g.name) || !in.i32(g.min_cti)) return fail;
  }
  if (!in.i32(n)) return fail;
  // 12 bytes are one 32-bit voltage and one double.
  if (!legacy_config_count(in, n, 12)) return code(kStandardTableCount);
  t.clearance_intervals.clear();
  t.clearance_intervals.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    KestElectrics::deprecated::ClearanceInterval& c = t.clearance_intervals.emplace_back();
    if (!in.i32(c.max_voltage_difference) || !in.f64(c.distance)) return fail;
    c.max_voltage_difference = volts(c.max_voltage_difference);
  }
  if (!in.i32(n)) return fail;
  if (!legacy_config_count(in, n, 8)) return code(kStandardTableCount);
  t.creepage_intervals.clear();
  t.creepage_intervals.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    KestElectrics::deprecated::CreepageInterval& c = t.creepage_intervals.emplace_back();
    if (!in.i32(c.max_voltage_difference)) return fail;
    c.max_voltage_difference = volts(c.max_voltage_difference);
    // Below format 9 no groove width is stored and the entry keeps its initial value.
    if (m_version >= 9 && !in.f64(c.groove_width)) return fail;
    std::int32_t distances;
    if (!in.i32(distances)) return fail;
    // Below format 9 each distance is followed by a second double, 16 bytes together; that second
    // value is read and dropped below.
    if (!legacy_config_count(in, distances, m_version < 9 ? 16 : 8))
      return code(kStandardTableCount);
    c.distances.reserve(static_cast<std::size_t>(distances));
    for (std::int32_t d = 0; d < distances; ++d) {
      KestElectrics::deprecated::CreepageMaterialEntry& e = c.distances.emplace_back();
      double dropped;
      if (!in.f64(e.distance) || (m_version < 9 && !in.f64(dropped))) return fail;
    }
  }
  return -1;
}

// The version tests follow the stored order of the fields. Fields absent from a format get a
// fallback or keep the value the caller constructed.
int LegacyConfigurationReader::read_configuration(QXS2_Configuration& c,
                                                  KestElectrics::Domain& domain,
                                                  int domain_value) {
  LegacyInput& in = m_in;
  int fail = code(kConfigurationHeadRead);
  if (m_version >= 25) {
    if (!in.wide(c.name) || !in.int_flag(c.has_results)) return fail;
  } else {
    // Older formats store neither name nor results flag. The name stays as constructed, and a
    // domain value of 5 is what marks existing results.
    c.has_results = domain_value == 5;
  }
  if (m_version < 11) {
    std::string dropped;
    if (!in.narrow(dropped)) return fail;
  }
  if (!legacy_date(in, c.created)) return fail;
  if (m_version >= 8) {
    if (!in.int_flag(c.uses_standard_table)) return fail;
    // The table is stored whether or not uses_standard_table is set, so it must be read in both
    // cases.
    const int table = read_standard_table(c.standard_table);
    if (table != -1) return table;
  } else {
    c.standard_table.reset();
  }
  if (m_version >= 15) {
    std::map<KestElectrics::deprecated::PairKey, double>* tables[] = {
        &c.individual_clearance, &c.individual_creepage, &c.individual_groove_width,
        &c.individual_voltage};
    // The fourth table, individual voltage, exists from format 19 on; formats 15 to 18 end after
    // groove width.
    for (int t = 0; t < (m_version >= 19 ? 4 : 3); ++t) {
      std::int32_t n;
      if (!legacy_unchecked_count(in, n, 16)) return code(kOverrideRead);
      for (std::int32_t i = 0; i < n; ++i) {
        // When a pair occurs twice, the later value wins, also across orders: (5, 2) and (2, 5)
        // share the key (2, 5).
        int a, b;
        double v;
        if (!in.i32(a) || !in.i32(b) || !in.f64(v)) return code(kOverrideRead);
        // Looked up as (smaller, larger): a pair stored the other way round stays reachable.
        (*tables[t])[{std::min(a, b), std::max(a, b)}] = v;
      }
    }
  }
  if (m_version >= 28) {
    // Pairs are ordered like the override keys: a stored (7, 3) is kept as (3, 7).
    for (auto* tags : {&c.clearance_galop_tags, &c.creepage_galop_tags}) {
      std::int32_t n;
      if (!legacy_unchecked_count(in, n, 8)) return code(kGalopRead);
      for (std::int32_t i = 0; i < n; ++i) {
        int a, b;
        if (!in.i32(a) || !in.i32(b)) return code(kGalopRead);
        tags->emplace(std::min(a, b), std::max(a, b));
      }
    }
  }
  if (m_version >= 37) {
    std::wstring name;
    bool valid;
    std::int32_t n;
    // 20 bytes per row: one 32-bit altitude and two doubles, pressure and factor.
    if (!in.int_flag(c.altitude_enabled) || !in.i32(c.altitude_row) || !in.wide(name) ||
        !in.int_flag(valid) || !legacy_unchecked_count(in, n, 20))
      return code(kAltitudeRead);
    std::vector<KestElectrics::Altitude> rows(static_cast<std::size_t>(n));
    for (KestElectrics::Altitude& row : rows)
      if (!in.i32(row.altitude) || !in.f64(row.pressure) || !in.f64(row.factor))
        return code(kAltitudeRead);
    c.altitude_correction = KestElectrics::AltitudeCorrection(std::move(name), std::move(rows));
    // Set after the assignment, which replaces the whole object and would discard a flag set
    // earlier.
    c.altitude_correction.set_valid(valid);
  } else {
    // Formats below 37 have no altitude data: the correction is off, no row is selected and the
    // table is reset.
    c.altitude_enabled = false;
    c.altitude_row = -1;
    c.altitude_correction.reset();
  }
  std::int32_t entity;
  if (!in.i32(entity)) return code(kEntityRead);
  // Values from -1 upwards are kept as they are; only net group references need renumbering.
  if (entity < -1) {
    // -(g + 2) names net group g; the groups without member nets are dropped later.
    const auto& groups = domain.electric_nets_const().net_groups();
    const std::int64_t g = -(static_cast<std::int64_t>(entity) + 2);
    if (g >= static_cast<std::int64_t>(groups.size())) return code(kEntityGroup);
    // A reference to a group without member nets has no target once such groups are dropped, so it
    // becomes -1.
    if (groups[static_cast<std::size_t>(g)].member_nets().empty()) {
      entity = -1;
    } else {
      // Counts the memberless groups before g, because the reference must move down by that many.
      // If group 0 is empty and groups 1 and 2 are not, -4 names group 2; one empty group makes it
      // -3, which names group 1, the new index of the same group.
      int empty = 0;
      for (std::int64_t i = 0; i <= g; ++i)
        if (groups[static_cast<std::size_t>(i)].member_nets().empty()) ++empty;
      entity += empty;
    }
  }
  c.entity = entity;
  fail = code(kConfigurationTailRead);
  if (m_version >= 24) {
    std::int32_t mode;
    if (!in.i32(mode) || !in.i32(c.aux)) return fail;
    if (m_version >= 40) {
      c.mode = mode;
    } else {
      // A flag: 1 is mode 0; the old reader wrote 2 into the entity for any other value.
      c.mode = 0;
      // Replaces the entity worked out above, so it has to come after the group renumbering.
      if (mode != 1) c.entity = 2;
    }
  }
  double dropped;
  // Below format 5 an extra double precedes the tolerance and is dropped.
  if (m_version < 5 && !in.f64(dropped)) return fail;
  if (!in.f64(c.tolerance)) return fail;
  if (m_version >= 28) {
    if (!in.int_flag(c.tolerance_in_percent) || !in.f64(c.reserved_value) ||
        !in.int_flag(c.reserved_flag) || !in.f64(c.galop_distance))
      return fail;
  } else {
    // Below format 28 two integers stand in place of the percent flag and the values after it.
    // They are consumed to reach the pair data.
    std::int32_t a, b;
    if (!in.i32(a) || !in.i32(b)) return fail;
  }
  // The pair data comes last; below format 8 it has the full-table layout.
  if (m_version < 8) return read_old_pair_data(c, domain);
  return read_pair_data(c, domain);
}

// Reads one path entry of a pair result. Below format 14, entries of old kind 1 also get their
// geometry converted; in all other cases the twelve numbers are kept as stored.
bool LegacyConfigurationReader::read_path_record(QXS2_PathRecord& p) {
  LegacyInput& in = m_in;
  std::int32_t old_kind = 0;
  if (!in.narrow(p.label)) return false;
  if (m_version < 24 && !in.i32(old_kind)) return false;
  for (double& d : p.geometry)
    if (!in.f64(d)) return false;
  // These placement values are stored for each entry below format 24, whatever its kind, so they
  // are always consumed. From format 14 on nothing uses them further.
  if (m_version < 24) {
    KestMath::Vec3d point;
    // Depth is not stored below format 12, so the conversion then works with 0.
    double scale, depth = 0.0;
    std::array<KestMath::Vec3d, 3> frame;
    if (!legacy_dvec(in, point) || !in.f64(scale) || (m_version >= 12 && !in.f64(depth)))
      return false;
    if (m_version < 14) {
      for (KestMath::Vec3d& row : frame)
        if (!legacy_dvec(in, row)) return false;
      // Regroups the twelve numbers as point, u, v and w, three each, for the conversion, which
      // works on `placement` in place.
      if (old_kind == 1) {
        const auto& g = p.geometry;
        KestElectrics::deprecated::LegacyPlacement placement{{g[0], g[1], g[2]},
                                                             {g[3], g[4], g[5]},
                                                             {g[6], g[7], g[8]},
                                                             {g[9], g[10], g[11]}};
        KestElectrics::deprecated::convert_legacy_placement(placement, frame, point, scale, depth);
        const KestMath::Vec3d* parts[] = {&placement.point, &placement.u, &placement.v,
                                          &placement.w};
        // Writes the converted vectors back in the same grouping: k = 2 puts v into elements 6 to
        // 8.
        for (int k = 0; k < 4; ++k) {
          p.geometry[3 * k] = parts[k]->x;
          p.geometry[3 * k + 1] = parts[k]->y;
          p.geometry[3 * k + 2] = parts[k]->z;
        }
      }
    }
  }
  bool flag_a;
  if (!in.i32(p.value_a) || !in.i32(p.value_b)) return false;
  if (m_version >= 33 && !in.i32(p.value_c)) return false;
  if (!in.int_flag(flag_a) || !in.int_flag(p.flag_b)) return false;
  // A stored flag counts only together with value_c 0, so value_c has to be read first. Below
  // format 33 its initial value takes part in the test.
  p.flag_a = flag_a && p.value_c == 0;
  if (m_version >= 23 && !in.int_flag(p.flag_c)) return false;
  if (!in.i32(p.value_d)) return false;
  for (std::vector<int>* list : {&p.list_a, &p.list_b}) {
    std::int32_t n;
    if (!in.i32(n) || !legacy_config_count(in, n, 4)) return false;
    list->resize(static_cast<std::size_t>(n));
    for (int& v : *list)
      if (!in.i32(v)) return false;
  }
  if (m_version >= 11 &&
      (!in.int_flag(p.flag_e) || !in.int_flag(p.flag_f) || !in.int_flag(p.flag_g)))
    return false;
  if (m_version >= 39 && !in.int_flag(p.flag_d)) return false;
  if (!in.i32(p.value_g)) return false;
  if (m_version < 11) {
    std::int32_t n;
    // Below format 11 a list of 56-byte records and a fixed block of 48 bytes follow, both
    // dropped. Two records skip 160 bytes; an empty list still skips 48.
    if (!legacy_unchecked_count(in, n, 56) ||
        !in.skip(static_cast<std::uint64_t>(n) * 56 + 48))
      return false;
  }
  return in.i32(p.value_e) && in.i32(p.value_f);
}

// Reads the part that results of both pair layouts begin with: distance, flag, state and comments.
// Below format 17 there is at most one comment, later ones carry author and date.
bool LegacyConfigurationReader::read_result_head(QXS2_PairResult& r) {
  LegacyInput& in = m_in;
  std::int32_t state;
  if (!in.f64(r.distance) || !in.int_flag(r.flag) || !in.i32(state)) return false;
  r.state = KestElectrics::deprecated::legacy_kind_value(state);
  if (m_version < 17) {
    // The length is checked against the bytes left before the buffer is allocated.
    std::int32_t length;
    if (!in.i32(length) || !in.fits(length, 1)) return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!in.bytes(text.data(), text.size())) return false;
    if (length != 0) {
      // The text ends at its first zero byte: "ab", zero, "cd" keeps "ab". Length 0 adds no
      // comment at all.
      const auto zero = text.find('\0');
      if (zero != std::string::npos) text.resize(zero);
      // A text that cannot be converted counts as a failed read instead of letting the exception
      // leave the reader.
      try {
        r.comments.emplace_back(text);
      } catch (const std::range_error&) {
        return false;
      }
    }
  } else {
    std::int32_t n;
    if (!legacy_unchecked_count(in, n, 32)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      std::wstring author, text;
      KestUtil::Date date;
      if (!in.wide(author) || !legacy_date(in, date) || !in.wide(text)) return false;
      r.comments.emplace_back(std::move(author), date, std::move(text));
    }
  }
  return true;
}

// Reads segments with the primitive at each end. The mesh and, for creepage, the domain's nets
// must be in place beforehand, because stored numbers are interpreted by their sizes.
bool LegacyConfigurationReader::read_segments(QXS2_PairResult& r, bool creepage,
                                              KestElectrics::Domain& domain) {
  LegacyInput& in = m_in;
  std::int32_t n;
  // Format 5 stores one more int per segment.
  const std::uint64_t segment_bytes = m_version == 5 ? 60 : 56;
  if (!in.i32(n) || !legacy_config_count(in, n, segment_bytes)) return false;
  r.segments.resize(static_cast<std::size_t>(n));
  const KestGeometry::KestMesh& mesh = m_target.session->m_model;
  // Numbers below this sum refer to the mesh itself. With 100 vertices, 300 halfedges and 150
  // faces it is 550, so a creepage reference of 552 means the virtual net of net 2.
  const std::int64_t mesh_primitives = static_cast<std::int64_t>(mesh.m_vertices.size()) +
                                       static_cast<std::int64_t>(mesh.m_halfedges.size()) +
                                       static_cast<std::int64_t>(mesh.m_faces.size());
  for (QXS2_Segment& s : r.segments) {
    std::int32_t refs[2];
    if (!legacy_gvec(in, s.start) || !legacy_gvec(in, s.end) || !in.i32(refs[0]) ||
        !in.i32(refs[1]))
      return false;
    std::int32_t dropped;
    if (m_version == 5 && !in.i32(dropped)) return false;
    KestElectrics::EncodedPrimitive* targets[] = {&s.start_primitive, &s.end_primitive};
    for (int k = 0; k < 2; ++k) {
      // Clearance references and -1 are taken over unchanged.
      if (creepage && refs[k] != -1 && refs[k] >= mesh_primitives) {
        // Old files number the virtual nets by their net.
        const auto ranges =
            KestElectrics::VirtualNetRanges::of_nets(domain.electric_nets_const().nets());
        *targets[k] = KestElectrics::virtual_net_primitive(
            mesh, ranges, static_cast<int>(refs[k] - mesh_primitives));
      } else {
        *targets[k] = static_cast<KestElectrics::EncodedPrimitive>(refs[k]);
      }
    }
  }
  return true;
}

bool LegacyConfigurationReader::read_result(QXS2_PairResult& r, bool creepage,
                                            KestElectrics::Domain& domain) {
  LegacyInput& in = m_in;
  if (!read_result_head(r) || !read_segments(r, creepage, domain)) return false;
  // The stored creepage distance is replaced by the length of the segments just read. Without
  // segments, and for clearance, the stored one stays.
  if (creepage && !r.segments.empty()) r.distance = path_length(r.segments);
  std::int32_t n;
  // A lower bound for one path record; 96 of its bytes are the twelve geometry doubles.
  if (!in.i32(n) || !legacy_config_count(in, n, 4 + 96 + 16)) return false;
  r.paths.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i)
    if (!read_path_record(r.paths.emplace_back())) return false;
  return true;
}

bool LegacyConfigurationReader::read_point_segments(std::vector<QXS2_Segment>& segments) {
  LegacyInput& in = m_in;
  std::int32_t points;
  if (!in.i32(points) || !legacy_config_count(in, points, 24)) return false;
  segments.resize(static_cast<std::size_t>(points / 2));
  for (QXS2_Segment& s : segments) {
    if (!legacy_gvec(in, s.start) || !legacy_gvec(in, s.end)) return false;
    // These formats store points only, so -1 marks both ends as having no primitive.
    s.start_primitive = s.end_primitive = static_cast<KestElectrics::EncodedPrimitive>(-1);
  }
  return true;
}

// Results below format 8 carry no path records. Formats 5 to 7 store segments with primitives,
// earlier ones bare points.
bool LegacyConfigurationReader::read_old_result(QXS2_PairResult& r, bool creepage,
                                                KestElectrics::Domain& domain) {
  if (!read_result_head(r)) return false;
  if (m_version >= 5) return read_segments(r, creepage, domain);
  return read_point_segments(r.segments);
}

bool LegacyConfigurationReader::skip_old_list() {
  LegacyInput& in = m_in;
  std::int32_t n;
  if (!legacy_unchecked_count(in, n, 20)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    double value;
    std::int32_t a, b, count;
    std::string text;
    if (!in.f64(value) || !in.i32(a) || !in.i32(b) || !in.narrow(text)) return false;
    if (m_version >= 5) {
      const std::uint64_t segment_bytes = m_version == 5 ? 60 : 56;
      if (!legacy_unchecked_count(in, count, segment_bytes) ||
          !in.skip(static_cast<std::uint64_t>(count) * segment_bytes))
        return false;
    } else {
      // Points are paired as in read_point_segments: 5 points make 2 segments, so 96 bytes are
      // skipped.
      if (!legacy_unchecked_count(in, count, 24) ||
          !in.skip(static_cast<std::uint64_t>(count / 2) * 48))
        return false;
    }
  }
  return true;
}

// This layout stores full n by n tables. Only the cells above the diagonal are kept, as a pair is
// unordered in memory; the others are still read to move past them.
int LegacyConfigurationReader::read_old_pair_data(QXS2_Configuration& c,
                                                  KestElectrics::Domain& domain) {
  LegacyInput& in = m_in;
  std::int32_t n;
  if (!in.i32(n)) return code(kOldPairCountRead);
  // Each of the n * n cells takes six doubles, 48 bytes. Dividing the bytes left avoids a product
  // of n * n * 48, which could exceed 64 bits.
  if (!legacy_config_count(in, n, 0) ||
      static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) > in.remaining() / 48)
    return code(kOldPairCountRange);
  if (n > 0) {
    c.cell_index.assign(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n), -1));
    int k = 0;
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t j = i + 1; j < n; ++j) {
        // Numbers the pairs row by row and makes the matrix symmetric, with -1 left on the
        // diagonal. For n = 4, (0, 1) to (0, 3) get 0 to 2, (1, 2) and (1, 3) get 3 and 4, and (2,
        // 3) gets 5: six cells in all.
        c.cell_index[i][j] = c.cell_index[j][i] = k;
        ++k;
      }
    c.cells.resize(static_cast<std::size_t>(k));
    c.clearance_results.resize(static_cast<std::size_t>(k));
    c.creepage_results.resize(static_cast<std::size_t>(k));
  }
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) {
      QXS2_PairSettings s;
      if (!in.f64(s.clearance) || !in.f64(s.creepage) || !in.f64(s.groove_width) ||
          !in.f64(s.value_1) || !in.f64(s.value_4) || !in.f64(s.value_5))
        return code(kOldPairSettingsRead);
      if (i < j) c.cells[static_cast<std::size_t>(c.cell_index[i][j])] = s;
    }
  struct OldTable {
    std::vector<std::vector<QXS2_PairResult>>* lists;
    bool creepage;
  };
  for (const OldTable& table : {OldTable{&c.clearance_results, false},
                                OldTable{&c.creepage_results, true}}) {
    if (stop(table.creepage ? kOldCreepageStop : kOldClearanceStop))
      return code(table.creepage ? kOldCreepageStop : kOldClearanceStop);
    std::int32_t size;
    if (!in.i32(size)) return code(kOldTableRead);
    // The table must have the matrix's size, because its row and column numbers index cell_index
    // below.
    if (static_cast<std::size_t>(size) != c.cell_index.size() || size < 0)
      return code(kOldTableSize);
    for (std::int32_t i = 0; i < size; ++i)
      for (std::int32_t j = 0; j < size; ++j) {
        std::int32_t count;
        if (!in.i32(count) || !legacy_config_count(in, count, 24)) return code(kOldTableRead);
        // Null on and below the diagonal: those results are decoded and then discarded.
        std::vector<QXS2_PairResult>* list =
            i < j ? &(*table.lists)[static_cast<std::size_t>(c.cell_index[i][j])] : nullptr;
        if (list != nullptr && count != 0) list->reserve(static_cast<std::size_t>(count));
        for (std::int32_t r = 0; r < count; ++r) {
          QXS2_PairResult result;
          if (!read_old_result(result, table.creepage, domain)) return code(kOldTableRead);
          if (list != nullptr) list->push_back(std::move(result));
        }
      }
    if (stop(table.creepage ? kOldCreepageEndStop : kOldClearanceEndStop))
      return code(table.creepage ? kOldCreepageEndStop : kOldClearanceEndStop);
    if (m_version < 6 && !skip_old_list()) return code(kOldTableListRead);
  }
  return -1;
}

// Reads the layout used from format 8 on: a matrix of indices, the pair settings it points to,
// clearance and creepage results, and the later additions. Unlike the old layout, the matrix comes
// from the file and is not computed.
int LegacyConfigurationReader::read_pair_data(QXS2_Configuration& c,
                                              KestElectrics::Domain& domain) {
  LegacyInput& in = m_in;
  std::int32_t n;
  if (!in.i32(n)) return code(kPairIndexCountRead);
  if (!legacy_config_count(in, n, 0) ||
      static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) > in.remaining() / 4)
    return code(kPairCountRange);
  c.cell_index.resize(static_cast<std::size_t>(n));
  for (std::vector<int>& row : c.cell_index) {
    row.resize(static_cast<std::size_t>(n));
    for (int& v : row)
      if (!in.i32(v)) return code(kPairMatrixRead);
  }
  if (stop(kPairSettingsStop)) return code(kPairSettingsStop);
  std::int32_t count;
  // 52 bytes are the six doubles plus 4 for the comment string, which may be longer.
  if (!in.i32(count) || !legacy_config_count(in, count, 52)) return code(kPairSettingsCount);
  c.cells.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    QXS2_PairSettings& s = c.cells.emplace_back();
    std::string comment;
    if (!in.f64(s.clearance) || !in.f64(s.creepage) || !in.f64(s.groove_width) ||
        !in.narrow(comment) || !in.f64(s.value_1) || !in.f64(s.value_4) || !in.f64(s.value_5))
      return code(kPairSettingsRead);
    s.set_cell_comment(comment);
  }
  struct ResultBlock {
    std::vector<std::vector<QXS2_PairResult>>* lists;
    bool creepage;
    int stop_code, count_code, read_code;
  };
  // Both result tables have the same layout and differ in target, codes and the treatment of
  // primitives. The array order is the stored order.
  const ResultBlock blocks[] = {
      {&c.clearance_results, false, kClearanceStop, kClearanceResultsCount, kClearanceResultRead},
      {&c.creepage_results, true, kCreepageStop, kCreepageResultsCount, kCreepageResultRead}};
  for (const ResultBlock& block : blocks) {
    if (stop(block.stop_code)) return code(block.stop_code);
    if (!in.i32(count) || !legacy_config_count(in, count, 4)) return code(block.count_code);
    block.lists->reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      std::vector<QXS2_PairResult>& list = block.lists->emplace_back();
      std::int32_t results;
      if (!in.i32(results) || !legacy_config_count(in, results, 24)) return code(block.count_code);
      list.reserve(static_cast<std::size_t>(results));
      for (std::int32_t r = 0; r < results; ++r)
        if (!read_result(list.emplace_back(), block.creepage, domain)) return code(block.read_code);
    }
  }
  if (stop(kPolylinesStop)) return code(kPolylinesStop);
  // From format 49 on, polylines are stored per pair. They are checked for size and skipped; only
  // the position in the input matters. Their end checkpoint exists only together with the block.
  if (m_version >= 49) {
    if (!in.i32(count) || !legacy_config_count(in, count, 12)) return code(kPolylinesRead);
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t a, b, segments;
      if (!in.i32(a) || !in.i32(b) || !in.i32(segments) ||
          !legacy_config_count(in, segments, 56) ||
          !in.skip(static_cast<std::uint64_t>(segments) * 56))
        return code(kPolylinesRead);
    }
    if (stop(kPolylinesEndStop)) return code(kPolylinesEndStop);
  }
  if (m_version >= 24) {
    if (!in.i32(count) || !legacy_config_count(in, count, 16)) return code(kNamedSetsRead);
    c.named_pair_sets.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      QXS2_NamedPairSet& set = c.named_pair_sets.emplace_back();
      std::int32_t pairs;
      if (!in.wide(set.name) || !in.i32(pairs) || !legacy_config_count(in, pairs, 8))
        return code(kNamedSetsRead);
      for (std::int32_t p = 0; p < pairs; ++p) {
        int a, b;
        if (!in.i32(a) || !in.i32(b)) return code(kNamedSetsRead);
        // The pair keeps its stored order here, unlike the override and GALOP keys.
        set.pairs.emplace(a, b);
      }
      if (!in.i32(set.value_a) || !in.i32(set.value_b)) return code(kNamedSetsRead);
    }
  }
  // The matrix precedes the settings in the input, so its indices can be checked only now that the
  // number of cells is known.
  if (stop(kPairDataEndStop)) return code(kPairDataEndStop);
  // The matrix names pair settings; -1 names none.
  for (const std::vector<int>& row : c.cell_index)
    for (int v : row)
      if (v != -1 && !KestUtil::in_range(v, c.cells.size())) return code(kPairMatrixIndex);
  return -1;
}

}  // namespace

// Fills the configurations of the session's domains, which must already exist: lists and domains
// are matched by position. `domain_values` supplies the results flag for formats below 25. After a
// failure the target keeps what was read so far.
int read_legacy_configurations(LegacyInput& in, QXS2_Session& target, int version,
                               const std::vector<int>& domain_values,
                               const LegacyCheckpoint& checkpoint, int base) {
  auto stop = [&](int code) {
    return checkpoint(kLegacyConfigurationReaderName, base + code - 2);
  };
  if (stop(kSectionStop)) return base + kSectionStop;
  if (version < 6) {
    std::int32_t n;
    if (!in.i32(n)) return base + kOldNetCountRead;
    // The least a net can take, 56 bytes: name, integer, five list counts (20), a fixed block of
    // 24 and a last integer.
    if (!legacy_config_count(in, n, 4 + 4 + 20 + 24 + 4)) {
      std::cerr << " Size of electric nets container is " << n << std::endl;
      return base + kOldNetCountRange;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      std::string name;
      std::int32_t skipped;
      if (!in.narrow(name) || !in.i32(skipped)) return base + kOldNetRead;
      // Five lists of 32-bit integers per net. The whole net list is consumed without being kept.
      for (int l = 0; l < 5; ++l) {
        std::int32_t count;
        if (!legacy_unchecked_count(in, count, 4) || !in.skip(static_cast<std::uint64_t>(count) * 4))
          return base + kOldNetRead;
      }
      if (!in.skip(24) || !in.i32(skipped)) return base + kOldNetRead;
    }
  }
  if (stop(kSettingsStop)) return base + kSettingsStop;
  // From format 6 on, 36 bytes of settings stand here and are dropped.
  if (version >= 6 && !in.skip(8 + 12 + 8 + 8)) return base + kOldSettingsRead;

  LegacyConfigurationReader reader(in, target, version, checkpoint, base);
  auto& domains = target.session->domains();
  // Domains or entries beyond the shorter list are left untouched and nothing is read for them.
  const std::size_t pairs = std::min(domains.size(), target.domain_configurations.size());
  for (std::size_t p = 0; p < pairs; ++p) {
    KestElectrics::Domain& domain = domains[p];
    QXS2_DomainConfigurations& entry = target.domain_configurations[p];
    entry.configurations.clear();
    // Below format 25 no count is stored and each domain has exactly one configuration.
    std::int32_t count = 1;
    if (version >= 25 && !legacy_unchecked_count(in, count, 24))
      return base + kConfigurationCountRead;
    // A domain without a value counts as 0, which gives no results flag in the old formats.
    const int domain_value = p < domain_values.size() ? domain_values[p] : 0;
    for (std::int32_t i = 0; i < count; ++i) {
      if (stop(kConfigurationStop)) return base + kConfigurationStop;
      // The name given here survives below format 25, where none is stored. The reference stays
      // valid during the read because nothing is added to this list until the next round.
      QXS2_Configuration& c = entry.configurations.emplace_back(L"Default Configuration", domain);
      const int read = reader.read_configuration(c, domain, domain_value);
      if (read != -1) return read;
    }
  }
  if (stop(kSectionEndStop)) return base + kSectionEndStop;
  std::int32_t trailer;
  // Below format 17 the section ends with one more integer, read so that the input stands behind
  // the section.
  if (version < 17 && !in.i32(trailer)) return base + kTrailerRead;
  return -1;
}

}  // namespace QuorlitexCore::IO

/*
 * Parses the meta-data block of an old session stream field by field, in file order. Two numbers
 * choose the layout: the session format passed in as `version` and the `block_version` stored at
 * the start of the block. MetaDataSessionStruct::read drives one helper per kind of record, and
 * the first short read or implausible count makes each caller up the chain return false. Records
 * are filled in place, so after a false the struct holds whatever was read so far. The order of
 * reads is the file format itself and can't be rearranged.
 */
#include "QuorlitexCore/src/IO/LegacyMetaData.h"

#include <climits>

#include "KestGeometry/src/Core/KestPartType.h"
#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/IO/LegacyInput.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {
namespace {

using IO::LegacyInput;
using Meta = MetaDataSessionStruct;

// A positive, plausible count resizes the list; 0 or less leaves it empty.
template <class List>
bool legacy_meta_resize(LegacyInput& in, List& list, std::int32_t count, std::uint64_t element_bytes) {
  // A negative count is taken as empty, not as damage. The list is not cleared here, so a caller
  // that reuses one must clear it first, as is done for `c.nets`.
  if (count <= 0) return true;
  // `element_bytes` is a lower bound on the stored size of one element: 1000 elements of 28 bytes
  // need 28000 bytes left, or nothing is allocated.
  if (!in.fits(count, element_bytes)) return false;
  list.resize(static_cast<std::size_t>(count));
  return true;
}

bool legacy_meta_count(LegacyInput& in, std::int32_t& count) { return in.i32(count); }

// Old formats store voltages in hundreds of volts: scaled, a voltage must still fit.
bool legacy_meta_scale_voltage(std::int32_t& voltage, int scale) {
  // Dividing the limits avoids overflow in the test itself. With scale 100, 21474836 passes and
  // becomes 2147483600, while 21474837 is refused; scale 1 lets everything through. The scale must
  // be positive.
  if (voltage > INT_MAX / scale || voltage < INT_MIN / scale) return false;
  voltage *= scale;
  return true;
}

bool legacy_meta_text(LegacyInput& in, int version, std::wstring& text) {
  // Text is wide from format 18 on and UTF-8 before that.
  if (version >= 18) return in.wide(text);
  return in.utf8(text);
}

bool legacy_meta_pairs(LegacyInput& in, std::vector<std::pair<int, int>>& pairs) {
  std::int32_t n;
  if (!in.i32(n) || !legacy_meta_resize(in, pairs, n, 8)) return false;
  for (auto& p : pairs)
    if (!in.i32(p.first) || !in.i32(p.second)) return false;
  return true;
}

bool legacy_meta_part(LegacyInput& in, Meta::PartRecord& r) {
  int type = 0;
  if (!in.narrow(r.name) || !in.i32(r.value_a) || !in.i32(type) || !in.i32(r.value_b)) return false;
  // The record keeps the translated type, not the number stored in the file.
  r.part_type = KestGeometry::translate_part_type(type);
  return legacy_meta_pairs(in, r.pairs) && in.i32(r.value_c) && in.i32(r.value_d);
}

bool legacy_meta_item(LegacyInput& in, int version, Meta::ItemRecord& r) {
  std::int32_t n;
  if (!in.i32(n) || !legacy_meta_resize(in, r.values, n, 8)) return false;
  for (auto& v : r.values)
    if (!in.i32(v.first) || !in.int_flag(v.second)) return false;
  if (!legacy_meta_pairs(in, r.pairs)) return false;
  // Older files hold these pairs too, so they must be read to reach the next item before they are
  // dropped.
  if (version < 36) r.pairs.clear();
  return true;
}

bool legacy_meta_value_map(LegacyInput& in, std::map<std::pair<int, int>, double>& map) {
  std::int32_t n;
  if (!in.i32(n)) return false;
  // A negative count skips this test and the loop, and so reads as an empty map.
  if (n > 0 && !in.fits(n, 16)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    int a, b;
    double v;
    if (!in.i32(a) || !in.i32(b) || !in.f64(v)) return false;
    // If a key occurs twice, the later value wins.
    map[{a, b}] = v;
  }
  return true;
}

bool legacy_meta_tag_set(LegacyInput& in, std::set<std::pair<int, int>>& set) {
  std::int32_t n;
  if (!in.i32(n)) return false;
  if (n > 0 && !in.fits(n, 8)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    int a, b;
    if (!in.i32(a) || !in.i32(b)) return false;
    set.insert({a, b});
  }
  return true;
}

bool legacy_meta_sub_record(LegacyInput& in, int version, int s, Meta::SubRecord& r) {
  // Up to format 24 a sub-record has no name or flag of its own; the flag is derived from `s`, the
  // number read with the configuration.
  if (version < 25) {
    r.name = L"Default Configuration";
    r.flag = s == 5;
  } else if (!in.wide(r.name) || !in.int_flag(r.flag)) {
    return false;
  }
  if (!in.f64(r.value)) return false;
  // Both doubles are in the file whether or not their flags are set, so they are read
  // unconditionally.
  if (version >= 28 && !(in.int_flag(r.optional_flag_a) && in.f64(r.optional_a) &&
                         in.int_flag(r.optional_flag_b) && in.f64(r.optional_b)))
    return false;
  if (!in.int_flag(r.flag_2) || !legacy_meta_text(in, version, r.table_name) ||
      !legacy_meta_text(in, version, r.table_text) || !in.int_flag(r.table_flag) ||
      !in.i32(r.table_number) || !legacy_meta_text(in, version, r.table_remark))
    return false;
  // A stored 6 becomes 600 below format 22 and stays 6 from then on. The factor applies to the
  // clearance and creepage rows, not to the nets.
  const int volt_scale = version < 22 ? 100 : 1;
  std::int32_t n;
  if (!in.i32(n) || !legacy_meta_resize(in, r.material_groups, n, 8)) return false;
  for (auto& g : r.material_groups)
    if (!legacy_meta_text(in, version, g.first) || !in.i32(g.second)) return false;
  if (!in.i32(n) || !legacy_meta_resize(in, r.clearance_rows, n, 12)) return false;
  for (auto& row : r.clearance_rows) {
    if (!in.i32(row.first) || !in.f64(row.second) || !legacy_meta_scale_voltage(row.first, volt_scale))
      return false;
  }
  // A creepage row has at least a voltage, a value and a distance count, 16 bytes; its distances
  // are bounded by their own check.
  if (!in.i32(n) || !legacy_meta_resize(in, r.creepage_rows, n, 16)) return false;
  for (auto& row : r.creepage_rows) {
    std::int32_t w;
    if (!in.i32(row.voltage) || !in.f64(row.value) || !in.i32(w) ||
        !legacy_meta_resize(in, row.distances, w, 8))
      return false;
    if (!legacy_meta_scale_voltage(row.voltage, volt_scale)) return false;
    for (double& d : row.distances)
      if (!in.f64(d)) return false;
  }
  // The number of maps is not stored, so the format alone decides it: three up to 18, four after.
  // The same holds for the two tag sets below.
  r.value_maps.resize(version > 18 ? 4 : 3);
  for (auto& map : r.value_maps)
    if (!legacy_meta_value_map(in, map)) return false;
  if (version > 27) {
    r.tag_sets.resize(2);
    for (auto& set : r.tag_sets)
      if (!legacy_meta_tag_set(in, set)) return false;
  }
  if (version > 36) {
    if (!in.int_flag(r.altitude_enabled) || !in.i32(r.altitude_row) || !in.wide(r.altitude_name) ||
        !in.int_flag(r.altitude_flag) || !in.i32(n) || !legacy_meta_resize(in, r.altitude_rows, n, 20))
      return false;
    for (auto& row : r.altitude_rows)
      if (!in.i32(row.altitude) || !in.f64(row.pressure) || !in.f64(row.factor)) return false;
  }
  std::int32_t k;
  if (!in.i32(k)) return false;
  // The square is computed in 64 bits, because a k of 65536 would already overflow 32 bits. A k of
  // 0 or less leaves the matrix empty.
  if (k > 0) {
    // k rows of k ints: bounded before the square is allocated.
    if (!in.fits(k, 4) || !in.fits(static_cast<std::int64_t>(k) * k, 4)) return false;
    r.matrix.assign(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(k)));
    for (auto& row : r.matrix)
      for (int& v : row)
        if (!in.i32(v)) return false;
  }
  if (!in.i32(n) || !legacy_meta_resize(in, r.pair_records, n, 28)) return false;
  for (auto& p : r.pair_records)
    if (!in.f64(p.a) || !in.f64(p.b) || !in.f64(p.c) || !in.narrow(p.text)) return false;
  return true;
}

bool legacy_meta_net(LegacyInput& in, int version, Meta::NetRecord& net) {
  if (!in.narrow(net.name)) return false;
  // Before format 31 one number carries both type and voltage, with 0, INT_MAX and INT_MIN as
  // special values. A stored 400 gives type 3 with rated 400 and an unset minimum.
  if (version < 31) {
    int v;
    if (!in.i32(v)) return false;
    net.minimum = net.rated = KestElectrics::kUnsetVoltage;
    if (v == 0) {
      net.type = 2;
    } else if (v == INT_MAX) {
      net.type = 4;
    } else if (v == INT_MIN) {
      net.type = 6;
    } else {
      net.type = 3;
      net.rated = v;
    }
  } else {
    int code;
    if (!in.i32(code)) return false;
    // From format 31 on a single code holds type and voltage kind, and the voltages follow as
    // separate numbers.
    const auto [type, kind] = IO::legacy_code_to_pair(code);
    net.type = type;
    net.voltage_kind = kind;
    if (!in.i32(net.minimum) || !in.i32(net.rated)) return false;
    if (version > 40 && !(in.i32(net.extra) && in.i32(net.group))) return false;
  }
  if (!in.int_flag(net.flag)) return false;
  // Before format 36 three doubles are present whatever the flag says. From 36 on there are four
  // doubles and the point lists, but only if the flag is set; reading them for a cleared flag
  // would eat into the index list.
  if (version < 36) {
    net.geometry.resize(3);
    for (double& d : net.geometry)
      if (!in.f64(d)) return false;
  } else if (net.flag) {
    net.geometry.resize(4);
    for (double& d : net.geometry)
      if (!in.f64(d)) return false;
    std::int32_t lists;
    if (!in.i32(lists) || !legacy_meta_resize(in, net.point_lists, lists, 4)) return false;
    for (auto& list : net.point_lists) {
      std::int32_t points;
      if (!in.i32(points) || !legacy_meta_resize(in, list, points, 24)) return false;
      for (auto& p : list)
        if (!in.f64(p.x) || !in.f64(p.y) || !in.f64(p.z)) return false;
    }
  }
  return in.index_list(net.indices);
}

bool legacy_meta_groups(LegacyInput& in, int version, const LegacyCheckpoint& checkpoint,
                        Meta::ConfigurationRecord& config) {
  std::int32_t n;
  if (!in.i32(n)) return false;
  // The smallest group counts 21 bytes: name length, mode byte, three colour ints and member
  // count. The voltages, whose size depends on the format, are left out of this bound.
  if (n > 0 && !in.fits(n, 21)) return false;
  // Groups are read once per sub-record, so those of the last one remain.
  config.groups.clear();
  std::vector<int> ungrouped;
  for (std::int32_t g = 0; g < n; ++g) {
    // The checkpoint may be empty, and calling an empty std::function throws, hence the first
    // test.
    if (checkpoint && checkpoint("LegacyMetaData.cpp", 900)) return false;
    KestElectrics::NetGroup group;
    std::wstring name;
    std::uint8_t mode;
    int rgb[3];
    if (!in.wide(name) || !in.byte(mode) || !in.i32(rgb[0]) || !in.i32(rgb[1]) || !in.i32(rgb[2]))
      return false;
    group.set_name(std::move(name));
    group.set_color_components(rgb[0], rgb[1], rgb[2]);
    if (!IO::read_legacy_group_voltages(in, group, version)) return false;
    std::vector<int> members;
    if (!in.index_list(members)) return false;
    // Mode 0 marks a group whose members count as ungrouped: they are collected for the loop
    // below, and the group itself is still kept, without members.
    if (mode != 0)
      group.member_nets().insert(members.begin(), members.end());
    else
      ungrouped.insert(ungrouped.end(), members.begin(), members.end());
    config.groups.push_back(std::move(group));
  }
  // The nets of this sub-record must already be read. An index that names no net is ignored here,
  // not treated as damage.
  for (int net : ungrouped)
    if (net >= 0 && static_cast<std::size_t>(net) < config.nets.size())
      config.nets[static_cast<std::size_t>(net)].group = -1;
  return true;
}

}  // namespace

bool MetaDataSessionStruct::read(std::istream& stream, int version, const LegacyCheckpoint& checkpoint) {
  LegacyInput in(stream);
  if (!in.i32(block_version)) return false;
  // A block version of 0 means that nothing else follows, which counts as a successful read.
  if (block_version == 0) return true;
  std::int32_t n;
  if (!in.i32(n) || !legacy_meta_resize(in, parts, n, 28)) return false;
  for (auto& p : parts)
    if (!legacy_meta_part(in, p)) return false;
  // A transform is an id and 16 doubles, 4 + 128 = 132 bytes.
  if (!in.i32(n) || !legacy_meta_resize(in, transforms, n, 132)) return false;
  for (auto& t : transforms) {
    if (!in.i32(t.id)) return false;
    for (double& d : t.values)
      if (!in.f64(d)) return false;
  }
  if (!in.i32(n) || !legacy_meta_resize(in, indices, n, 4)) return false;
  for (int& i : indices)
    if (!in.i32(i)) return false;
  if (!legacy_meta_pairs(in, pairs)) return false;
  // Blocks before version 3 end after the pairs, so reading on would take bytes from the next
  // block.
  if (block_version < 3) return true;
  if (!in.i32(n) || !legacy_meta_resize(in, items, n, 8)) return false;
  for (auto& item : items)
    if (!legacy_meta_item(in, version, item)) return false;
  if (!legacy_meta_count(in, n) || !legacy_meta_resize(in, configurations, n, 24)) return false;
  for (auto& c : configurations) {
    int s = 0;
    if (!in.narrow(c.name) || !in.i32(c.value) || !in.int_flag(c.flag_1) || !in.int_flag(c.flag_2))
      return false;
    if (version > 24) {
      if (!in.int_flag(c.flag_3)) return false;
    } else {
      // Up to format 24 one number stands for two flags: 4 sets only `flag_3`, while 5 also sets
      // the flag of the sub-record. From 25 on `s` stays 0 and is not used.
      if (!in.i32(s)) return false;
      c.flag_3 = s > 3;
    }
    for (double& d : c.doubles)
      if (!in.f64(d)) return false;
    // Up to format 24 there is exactly one sub-record and no count for it in the file.
    std::int32_t subs = 1;
    if (version > 24 && !in.i32(subs)) return false;
    if (!legacy_meta_resize(in, c.sub_records, subs, 8)) return false;
    for (auto& sub : c.sub_records) {
      if (!legacy_meta_sub_record(in, version, s, sub)) return false;
      std::int32_t nets;
      if (!in.i32(nets)) return false;
      // Each sub-record brings its own net list, and the configuration ends up with the last.
      // Without the clear, a count of 0 would keep the previous nets, and a resize would reuse
      // records that still hold old data.
      c.nets.clear();
      if (!legacy_meta_resize(in, c.nets, nets, 12)) return false;
      for (auto& net : c.nets)
        if (!legacy_meta_net(in, version, net)) return false;
      if (version > 40 && !legacy_meta_groups(in, version, checkpoint, c)) return false;
    }
  }
  return true;
}

namespace IO {

bool read_three_ints(LegacyInput& in, std::array<int, 3>& values) {
  return in.i32(values[0]) && in.i32(values[1]) && in.i32(values[2]);
}

bool read_legacy_group_voltages(LegacyInput& in, KestElectrics::NetGroup& group, int version) {
  std::array<int, 3> v{};
  // Before format 54 no kind is stored, so it is derived after all three numbers are read. 0, 230,
  // 325 makes a potential; 0, 0, 500 is grounded and its 500 is dropped, as the maximum plays no
  // part in the choice.
  if (version < 54) {
    if (!read_three_ints(in, v)) return false;
    if (v[1] != 0 || (v[0] != 0 && v[0] != KestElectrics::kUnsetVoltage)) {
      group.set_kind_potential();
      group.set_min_voltage_raw(v[0]);
      group.set_rated_voltage_raw(v[1]);
      group.set_max_voltage_raw(v[2]);
    } else {
      group.set_kind_grounded();
    }
    return true;
  }
  int kind;
  if (!in.i32(kind)) return false;
  // Only kind 1 is followed by voltages. An unknown kind has to fail, since the number of bytes
  // belonging to it can't be known.
  switch (kind) {
    case 0:
      group.set_kind_potential_free();
      return true;
    case 1:
      group.set_kind_potential();
      if (!read_three_ints(in, v)) return false;
      group.set_min_voltage_raw(v[0]);
      group.set_rated_voltage_raw(v[1]);
      group.set_max_voltage_raw(v[2]);
      return true;
    case 2:
      group.set_kind_grounded();
      return true;
    case 3:
      group.set_kind_touchable();
      return true;
    default:
      return false;
  }
}

}  // namespace IO
}  // namespace QuorlitexCore

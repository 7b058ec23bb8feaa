/*
 * Builds the bytes of old session files for a chosen format version and stored state. One
 * LegacyBytes is passed by reference through the write functions, and each appends its section at
 * the end, so the order of calls is the file layout. Plain structs carry the values; the version
 * tests decide which of them reach the bytes, and a skipped field leaves no trace.
 * write_legacy_header starts the file and can finish it with empty sections;
 * write_legacy_small_session turns that off and adds parts, components and mesh data itself. A
 * stored state above 2 adds elements, domains and configurations.
 */
#pragma once
// Writes old session files field by field, for the tests of the old-format reader. Every
// field end is recorded so that a test can cut the file after each field.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace QuorlitexCoreTest {

// Append-only buffer whose two members must grow together: field_ends holds ascending offsets into
// bytes. Both are public, so text added to bytes directly would have no end recorded. The methods
// return the object itself, so a chain of calls reads in file order.
class LegacyBytes {
 public:
  std::string bytes;
  std::vector<std::size_t> field_ends;

  // The static type of the argument sets the stored width, so callers cast sizes first: a bare
  // size() would store a std::size_t, 8 bytes on 64-bit platforms, instead of a 4-byte count. T
  // must be trivially copyable, and numbers keep the byte order of the machine that runs the test.
  template <class T>
  LegacyBytes& put(T v) {
    char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    bytes.append(raw, sizeof(T));
    return mark();
  }
  LegacyBytes& i32(std::int32_t v) { return put(v); }
  LegacyBytes& i64(std::int64_t v) { return put(v); }
  LegacyBytes& u8(std::uint8_t v) { return put(v); }
  LegacyBytes& f64(double v) { return put(v); }
  // Takes four bytes, unlike the booleans written with u8, which take one. The format mixes both,
  // so swapping one call for the other shifts all later fields.
  LegacyBytes& flag(bool v) { return i32(v ? 1 : 0); }
  LegacyBytes& raw(const std::string& text) {
    bytes += text;
    return mark();
  }
  // The length counts bytes, not characters, and has its own end: "old" adds 7 bytes with ends 4
  // and 7 past the start. An empty text records the same offset twice, once for the length and
  // once for the text.
  LegacyBytes& narrow(const std::string& text) {
    put(static_cast<std::int32_t>(text.size()));
    return raw(text);
  }
  // Stores the number of wchar_t values and then 16 bits of each, so characters must fit into 16
  // bits. Each character is a field of its own: L"Me" adds 8 bytes and three ends, at 4, 6 and 8
  // past the start.
  LegacyBytes& wide(const std::wstring& text) {
    put(static_cast<std::int32_t>(text.size()));
    for (wchar_t c : text) put(static_cast<std::uint16_t>(c));
    return *this;
  }
  LegacyBytes& append(const LegacyBytes& other) {
    // Taken before the bytes grow, because the ends in the other buffer count from its own start.
    // Ends 4 and 9 appended to a buffer of 30 bytes become 34 and 39.
    const std::size_t base = bytes.size();
    bytes += other.bytes;
    for (std::size_t end : other.field_ends) field_ends.push_back(base + end);
    return *this;
  }

 private:
  // Must run after the bytes are added: the recorded end is exclusive, so cutting the file to that
  // length keeps the field whole and drops everything behind it.
  LegacyBytes& mark() {
    field_ends.push_back(bytes.size());
    return *this;
  }
};

// Format version and the version text that names it: the table text, or the text of the
// band with an explicit version from 18 on.
inline const char* legacy_text_for(int version) {
  static const char* const kTexts[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0", "2.1", "2.2",
                                       "2.3", "2.4", "2.5", "2.6", "2.7", "2.8", "2.9", "3.0", "3.1"};
  // The version is the index, so the 18 texts cover versions 0 to 17 and a negative version must
  // not be passed. From 18 on several versions share a text: 31 gives "3.3" and 32 gives "3.4", so
  // the text alone no longer identifies the version.
  if (version < 18) return kTexts[version];
  if (version < 24) return "3.2";
  if (version < 32) return "3.3";
  if (version < 42) return "3.4";
  return "3.5";
}

// The contents of the mesh data section after the components; each field is written when
// the version has it. Empty by default, except for the frame, which always has its doubles.
struct LegacySnapshotEdge {
  // The scalars from here through LegacyVisibility have no default values. Brace initialisation
  // zeroes those left out, while a plain local declaration leaves them indeterminate and the file
  // contents would vary.
  int next, prev, twin;
  bool generator;
  int origin, face;
  std::vector<int> related;
};
struct LegacySnapshotFace {
  int surface_type;
  double normal[3];
  int part, component, attribute, partner, surface, first;
  std::vector<int> inner_loops;
};
struct LegacySnapshotSurface {
  int kind;
  double origin[3], axis[3], radius, second_radius;
  bool reversed;
  std::vector<int> faces;
  int index, attribute, component, part, local_index, net;
  double reference[3];
  std::vector<int> source_ids;
};
struct LegacySnapshot {
  int key;
  std::vector<std::pair<std::array<double, 3>, int>> vertices;
  std::vector<LegacySnapshotEdge> edges;
  std::vector<LegacySnapshotFace> faces;
  std::vector<LegacySnapshotSurface> surfaces;
  std::vector<std::array<int, 3>> special_edges;
};
struct LegacyNet {
  std::wstring name;
  int net_class;
  std::vector<std::pair<int, int>> pairs;
};
struct LegacyLayer {
  std::uint32_t component;
  std::wstring name, second_text;
};
struct LegacyVisibility {
  std::wstring name;
  bool visible, opaque;
  std::vector<int> first, second;
};
struct LegacyMeshData {
  std::vector<std::pair<int, int>> component_pairs;
  std::vector<int> excluded;
  std::vector<int> invalid_parts, deleted_parts, sheet_parts;
  // Only a number of records: write_legacy_mesh_data makes up their contents from the index.
  int old_records = 0;
  std::vector<LegacySnapshot> snapshots;
  std::vector<std::wstring> classes;
  std::vector<LegacyNet> nets;
  std::vector<std::vector<std::pair<int, int>>> drills;
  std::vector<LegacyLayer> layers;
  bool frame_flag = false;
  double frame[12] = {};
  std::vector<LegacyVisibility> visibility;
  std::vector<std::array<int, 3>> special_edges;
};

// The count and each value are separate fields: {5, 6} gives 12 bytes and three ends, an empty
// list just the 4-byte zero.
inline void write_legacy_list(LegacyBytes& out, const std::vector<int>& list) {
  out.i32(static_cast<std::int32_t>(list.size()));
  for (int v : list) out.i32(v);
}

// Serializer encoding: uint32 counts and lengths.
inline void write_legacy_u32_list(LegacyBytes& out, const std::vector<int>& list) {
  out.put(static_cast<std::uint32_t>(list.size()));
  for (int v : list) out.i32(v);
}
inline void write_legacy_u32_wide(LegacyBytes& out, const std::wstring& text) {
  out.put(static_cast<std::uint32_t>(text.size()));
  for (wchar_t c : text) out.put(static_cast<std::uint16_t>(c));
}

// Takes no version, since its one caller writes snapshots from format 50 on with a single layout.
// A snapshot with all lists empty is 24 bytes: the key and five counts.
inline void write_legacy_snapshot(LegacyBytes& out, const LegacySnapshot& s) {
  out.i32(s.key);
  out.put(static_cast<std::uint32_t>(s.vertices.size()));
  for (const auto& [p, h] : s.vertices) out.f64(p[0]).f64(p[1]).f64(p[2]).i32(h);
  out.put(static_cast<std::uint32_t>(s.edges.size()));
  for (const LegacySnapshotEdge& e : s.edges) {
    // Nothing is padded: the one-byte generator sits between four-byte integers, so an edge takes
    // 21 bytes before its related list.
    out.i32(e.next).i32(e.prev).i32(e.twin).u8(e.generator ? 1 : 0).i32(e.origin).i32(e.face);
    write_legacy_u32_list(out, e.related);
  }
  out.put(static_cast<std::uint32_t>(s.faces.size()));
  for (const LegacySnapshotFace& f : s.faces) {
    out.i32(f.surface_type).f64(f.normal[0]).f64(f.normal[1]).f64(f.normal[2]);
    out.i32(f.part).i32(f.component).i32(f.attribute).i32(f.partner).i32(f.surface).i32(f.first);
    write_legacy_u32_list(out, f.inner_loops);
  }
  out.put(static_cast<std::uint32_t>(s.surfaces.size()));
  for (const LegacySnapshotSurface& b : s.surfaces) {
    out.i32(b.kind);
    for (double d : b.origin) out.f64(d);
    for (double d : b.axis) out.f64(d);
    out.f64(b.radius).f64(b.second_radius).u8(b.reversed ? 1 : 0);
    write_legacy_u32_list(out, b.faces);
    out.i32(b.index).i32(b.attribute).i32(b.component).i32(b.part).i32(b.local_index).i32(b.net);
    for (double d : b.reference) out.f64(d);
    write_legacy_u32_list(out, b.source_ids);
  }
  out.put(static_cast<std::uint32_t>(s.special_edges.size()));
  for (const auto& e : s.special_edges) out.i32(e[0]).i32(e[1]).i32(e[2]);
}

// The blocks stand in file order, which is not the order of the versions that introduced them:
// layers (53 on) come before the frame (46 on), and special_edges (28 on) come last. A new block
// has to go where the format has it. Default data at version 55 gives 149 bytes with 26 field
// ends, 97 of the bytes being the frame and its flag.
inline void write_legacy_mesh_data(LegacyBytes& out, int version, const LegacyMeshData& d) {
  out.i32(static_cast<std::int32_t>(d.component_pairs.size()));
  for (const auto& [a, b] : d.component_pairs) out.i32(a).i32(b);
  if (version >= 6) write_legacy_list(out, d.excluded);
  if (version >= 48) {
    write_legacy_list(out, d.invalid_parts);
    write_legacy_list(out, d.deleted_parts);
    write_legacy_list(out, d.sheet_parts);
  }
  if (version >= 30) {
    out.i32(d.old_records);
    // With old_records = 2 the second record is "old", 1, 0.5, 1, 2, 3, so the index and the
    // halved index tell the records apart.
    for (int i = 0; i < d.old_records; ++i)
      out.wide(L"old").i32(i).f64(0.5 * i).i32(1).i32(2).i32(3);
  }
  if (version >= 50) {
    out.put(static_cast<std::uint32_t>(d.snapshots.size()));
    for (const LegacySnapshot& s : d.snapshots) write_legacy_snapshot(out, s);
  }
  if (version >= 43) {
    out.i32(static_cast<std::int32_t>(d.classes.size()));
    for (const std::wstring& c : d.classes) out.wide(c);
  }
  if (version >= 39) {
    out.i32(static_cast<std::int32_t>(d.nets.size()));
    for (const LegacyNet& n : d.nets) {
      out.wide(n.name);
      // Nets exist from format 39 but classes only from 43, so files of versions 39 to 42 have
      // nets without a class number.
      if (version >= 43) out.i32(n.net_class);
      out.i32(static_cast<std::int32_t>(n.pairs.size()));
      for (const auto& [a, b] : n.pairs) out.i32(a).i32(b);
    }
  }
  if (version >= 51) {
    out.i32(static_cast<std::int32_t>(d.drills.size()));
    for (const auto& drill : d.drills) {
      out.i32(static_cast<std::int32_t>(drill.size()));
      for (const auto& [a, b] : drill) out.i32(a).i32(b);
    }
  }
  if (version >= 53) {
    out.put(static_cast<std::uint32_t>(d.layers.size()));
    for (const LegacyLayer& l : d.layers) {
      out.put(l.component);
      write_legacy_u32_wide(out, l.name);
      write_legacy_u32_wide(out, l.second_text);
    }
  }
  if (version >= 46) {
    out.u8(d.frame_flag ? 1 : 0);
    for (double v : d.frame) out.f64(v);
  }
  if (version >= 47) {
    out.i32(static_cast<std::int32_t>(d.visibility.size()));
    for (const LegacyVisibility& v : d.visibility) {
      out.wide(v.name).u8(v.visible ? 1 : 0).u8(v.opaque ? 1 : 0);
      write_legacy_list(out, v.first);
      write_legacy_list(out, v.second);
    }
  }
  if (version >= 28) {
    out.i32(static_cast<std::int32_t>(d.special_edges.size()));
    for (const auto& e : d.special_edges) out.i32(e[0]).i32(e[1]).i32(e[2]);
  }
}

// The conductive element section of a file with a combined mesh (stored state above 2).
struct LegacyElement {
  std::vector<int> faces, breps, edges;
};
struct LegacyElements {
  std::vector<LegacyElement> elements;
  std::vector<std::tuple<int, int, double>> distances;  // pair form, format 45 on
  std::vector<double> matrix;                           // upper triangle, formats 7 to 44
  // Written as given and not derived from matrix, so a test must keep the two in step or can make
  // them disagree on purpose.
  std::int32_t matrix_count = 0;                        // the stored pair count c
  std::vector<std::pair<int, int>> never_connected, always_connected;
  std::vector<std::vector<int>> old_lists;
  int current_domain = 0;
};

inline void write_legacy_conductive_elements(LegacyBytes& out, int version,
                                             const LegacyElements& e) {
  out.i32(static_cast<std::int32_t>(e.elements.size()));
  for (const LegacyElement& element : e.elements) {
    write_legacy_list(out, element.faces);
    // Three layouts: up to version 24 four one-entry lists {0}, {1}, {2}, {3} follow the faces,
    // which is 32 bytes; versions 25 to 27 have the faces alone; from 28 on the breps and edges
    // follow.
    if (version >= 28) {
      write_legacy_list(out, element.breps);
      write_legacy_list(out, element.edges);
    } else if (version < 25) {
      for (int l = 0; l < 4; ++l) write_legacy_list(out, {l});
    }
  }
  // The pair form has a 64-bit count and names both elements of each pair; versions 7 to 44 have a
  // 32-bit count and bare doubles. Below 7 no distances are stored.
  if (version >= 45) {
    out.i64(static_cast<std::int64_t>(e.distances.size()));
    for (const auto& [a, b, d] : e.distances) out.i32(a).i32(b).f64(d);
  } else if (version >= 7) {
    out.i32(e.matrix_count);
    for (double d : e.matrix) out.f64(d);
  }
  if (version >= 55) {
    // Looping over addresses writes both sets with the same code and without copying them. The
    // never-connected set has to come first, as nothing in the bytes tells the sets apart.
    for (const auto* set : {&e.never_connected, &e.always_connected}) {
      out.i64(static_cast<std::int64_t>(set->size()));
      for (const auto& [a, b] : *set) out.i32(a).i32(b);
    }
  }
  // Version 44 falls between the limits: it still has the distance matrix but no longer these
  // lists.
  if (version >= 7 && version <= 43) {
    out.i32(static_cast<std::int32_t>(e.old_lists.size()));
    for (const auto& list : e.old_lists) write_legacy_list(out, list);
  }
  out.i32(e.current_domain);
}

// The domain section of a file with a combined mesh.
struct LegacyVirtualNet {
  int type = 1;
  std::array<double, 3> origin{};
  int face = -1;
  std::array<double, 3> normal{0, 0, 1};
  double offset = 0;
  std::vector<int> boundary;
  std::vector<std::array<double, 3>> polygon;
  // Format 38 on.
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 3>> triangles;
  std::vector<int> triangle_surfaces;
  std::vector<int> surface_kinds;
};
struct LegacyNetRecord {
  std::string name;  // UTF-8
  int old_voltage = 0;                 // below format 31
  int code = 1, min = 0, rated = 0;    // format 31 on
  int max = 0, group = -1;             // format 41 on
  std::vector<int> elements;
  std::vector<LegacyVirtualNet> virtual_nets;  // current nets, format 29 on
  std::array<double, 3> old_point{};           // current nets below format 29
  int old_face = -1;
};
struct LegacyGroup {
  std::wstring name;
  bool members = true;
  std::array<int, 3> color{1, 2, 3};
  int kind = 1;                        // format 54 on
  std::array<int, 3> voltages{0, 500, 0};
  std::vector<int> listed;
};
struct LegacyDomain {
  std::string name;
  int type = 0;
  std::array<bool, 3> flags{true, false, false};
  int value = 4;       // formats 13 to 24
  bool valid = true;   // format 25 on
  std::array<double, 11> region{};
  int current_configuration = 0;
  std::vector<LegacyGroup> groups;  // format 41 on
  std::vector<LegacyNetRecord> initial_nets, current_nets;
};

inline void write_legacy_points(LegacyBytes& out, const std::vector<std::array<double, 3>>& points) {
  out.i32(static_cast<std::int32_t>(points.size()));
  for (const auto& p : points) out.f64(p[0]).f64(p[1]).f64(p[2]);
}

// Initial and current nets share the start of the record; a current net then adds its geometry. An
// initial net named "A" without elements takes 29 bytes at version 41: 5 for the name, 12 for
// code, min and rated, 8 for max and group, 4 for the empty list.
inline void write_legacy_net(LegacyBytes& out, int version, const LegacyNetRecord& n, bool current) {
  out.narrow(n.name);
  // Just versions 8 to 11 have this extra integer; leaving it out would shift the voltage and all
  // that follows.
  if (version >= 8 && version <= 11) out.i32(0);
  if (version < 31)
    out.i32(n.old_voltage);
  else
    out.i32(n.code).i32(n.min).i32(n.rated);
  if (version >= 41) out.i32(n.max).i32(n.group);
  write_legacy_list(out, n.elements);
  // Initial nets end here, so the virtual nets or the old point set on such a record are not
  // written.
  if (!current) return;
  // Before format 29 a current net has one point and one face in place of the list of virtual
  // nets, and no count precedes them.
  if (version < 29) {
    out.f64(n.old_point[0]).f64(n.old_point[1]).f64(n.old_point[2]).i32(n.old_face);
    return;
  }
  out.i32(static_cast<std::int32_t>(n.virtual_nets.size()));
  for (const LegacyVirtualNet& v : n.virtual_nets) {
    out.i32(v.type).f64(v.origin[0]).f64(v.origin[1]).f64(v.origin[2]).i32(v.face);
    out.f64(v.normal[0]).f64(v.normal[1]).f64(v.normal[2]).f64(v.offset);
    write_legacy_list(out, v.boundary);
    write_legacy_points(out, v.polygon);
    // Below 38 a virtual net ends with its polygon, and the next one follows directly.
    if (version < 38) continue;
    out.i32(0);
    write_legacy_points(out, v.points);
    out.i32(static_cast<std::int32_t>(v.triangles.size()));
    for (const auto& t : v.triangles) out.i32(t[0]).i32(t[1]).i32(t[2]);
    write_legacy_list(out, v.triangle_surfaces);
    out.i32(static_cast<std::int32_t>(v.surface_kinds.size()));
    // Each kind becomes a record of 72 bytes in which only the kind varies: six doubles with the
    // last one 1.0, then 2.0, 0.0 and the integer 1.
    for (int kind : v.surface_kinds) {
      out.i32(kind);
      for (int i = 0; i < 6; ++i) out.f64(i == 5 ? 1.0 : 0.0);
      out.f64(2.0).f64(0.0).i32(1);
    }
  }
}

// The value field (13 to 24) and the valid flag (25 on) exclude each other and take the same place
// and width, so only the version tells a reader which one it has. A domain with an empty name, no
// groups and no nets is 128 bytes at version 55, of which region takes 88.
inline void write_legacy_domains(LegacyBytes& out, int version, const std::vector<LegacyDomain>& domains) {
  out.i32(static_cast<std::int32_t>(domains.size()));
  for (const LegacyDomain& d : domains) {
    out.narrow(d.name).i32(d.type);
    for (bool f : d.flags) out.flag(f);
    if (version >= 13 && version <= 24) out.i32(d.value);
    if (version >= 25) out.flag(d.valid);
    for (double v : d.region) out.f64(v);
    if (version >= 25) out.i32(d.current_configuration);
    if (version >= 41) {
      out.i32(static_cast<std::int32_t>(d.groups.size()));
      for (const LegacyGroup& g : d.groups) {
        out.wide(g.name).u8(g.members ? 1 : 0).i32(g.color[0]).i32(g.color[1]).i32(g.color[2]);
        if (version >= 54) out.i32(g.kind);
        // Before format 54 no kind is stored, so the voltages must be written whatever kind says.
        // From 54 on a group of another kind goes straight from its kind to the listed values.
        if (version < 54 || g.kind == 1)
          out.i32(g.voltages[0]).i32(g.voltages[1]).i32(g.voltages[2]);
        write_legacy_list(out, g.listed);
      }
    }
    out.i32(static_cast<std::int32_t>(d.initial_nets.size()));
    for (const LegacyNetRecord& n : d.initial_nets) write_legacy_net(out, version, n, false);
    out.i32(static_cast<std::int32_t>(d.current_nets.size()));
    for (const LegacyNetRecord& n : d.current_nets) write_legacy_net(out, version, n, true);
  }
}

// One configuration of the configuration section and its per-pair data (format 8 on).
struct LegacyPathRecordSpec {
  std::string label = "P";
  int old_kind = 0;  // below format 24
  double geometry[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  int value_a = 1, value_b = 2, value_c = 0;
  bool flag_a = true, flag_b = true, flag_c = true;  // flag_c from format 23
  int value_d = 4;
  std::vector<int> list_a{5}, list_b{};
  std::array<bool, 3> flags_efg{true, false, true};  // format 11 on
  bool flag_d = true;                                // format 39 on
  int value_g = 7, value_e = 8, value_f = 9;
};
struct LegacyResultSpec {
  double distance = 9.5;
  int state = 3;
  std::string old_comment;  // below format 17
  std::vector<std::wstring> comments;  // format 17 on: texts with author "Me"
  std::vector<std::array<double, 6>> segments;
  // May be shorter than segments: a segment without an entry gets the pair -1, -1.
  std::vector<std::array<int, 2>> references;  // per segment
  std::vector<LegacyPathRecordSpec> paths;
};
struct LegacyConfigurationSpec {
  std::wstring name = L"Config";
  // Sets the stored flag and nothing more; the pair data is written whether it is true or false.
  bool has_results = true;
  std::array<int, 6> created{2011, 3, 4, 5, 6, 7};
  bool uses_standard_table = true;
  int clearance_volts = 230;  // the table's one clearance interval
  // The pair 3, 5 is there twice with different values, and both entries reach the file in this
  // order, so a reader meets a duplicate key.
  std::vector<std::tuple<int, int, double>> clearance_overrides{{3, 5, 1.0}, {3, 5, 2.0}};
  std::vector<std::pair<int, int>> galop{{1, 2}};
  int entity = 0;
  int mode = 1;
  double tolerance = 0.25;
  int n = 2;
  // Has to hold n * n values, 4 for n = 2: the writer stores n and then all of matrix without
  // comparing them.
  std::vector<int> matrix{-1, 0, 0, -1};
  int old_n = 3;  // below format 8: the square tables' entity count
  // Changes the stored number alone. The cells written still follow old_n, so another value gives
  // a file whose declared size and contents differ.
  int old_table_size = -1;  // the stored size of each result table; -1: old_n
  std::vector<std::string> cell_comments{"  note "};
  std::array<double, 3> cell_values{1.0, 2.0, 0.5};  // clearance, creepage, groove width
  std::vector<std::vector<LegacyResultSpec>> clearance{{LegacyResultSpec{}}};
  std::vector<std::vector<LegacyResultSpec>> creepage{{LegacyResultSpec{}}};
  std::vector<std::wstring> named_sets{L"Set"};
};

inline void write_legacy_utf8_or_wide(LegacyBytes& out, int version, const std::wstring& text) {
  if (version >= 18) {
    out.wide(text);
  } else {
    // Keeps the low byte of each character, which is valid UTF-8 only for ASCII text such as the
    // fixed strings passed here.
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(static_cast<char>(c));
    out.narrow(narrow);
  }
}

// A result of the square tables below format 8: no path records; below 5 the segments are
// stored as a list of points.
inline void write_legacy_old_result(LegacyBytes& out, int version, const LegacyResultSpec& r) {
  out.f64(r.distance).flag(true).i32(r.state).narrow(r.old_comment);
  if (version >= 5) {
    out.i32(static_cast<std::int32_t>(r.segments.size()));
    for (std::size_t i = 0; i < r.segments.size(); ++i) {
      for (double d : r.segments[i]) out.f64(d);
      const std::array<int, 2> refs =
          i < r.references.size() ? r.references[i] : std::array<int, 2>{-1, -1};
      out.i32(refs[0]).i32(refs[1]);
      if (version == 5) out.i32(99);
    }
  } else {
    out.i32(static_cast<std::int32_t>(2 * r.segments.size()));
    for (const auto& segment : r.segments)
      for (double d : segment) out.f64(d);
  }
}

// The per-pair data below format 8: square tables over n entities; the lists stored for
// i > j repeat those of (j, i) and are dropped on reading.
inline void write_legacy_old_pair_data(LegacyBytes& out, int version, int n,
                                       const std::vector<std::vector<LegacyResultSpec>>& clearance,
                                       const std::vector<std::vector<LegacyResultSpec>>& creepage,
                                       int table_size) {
  out.i32(n);
  // Six doubles per cell, each derived from its position so that a misplaced read shows: row 1,
  // column 2, value 3 gives 12.3.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int v = 0; v < 6; ++v) out.f64(10.0 * i + j + 0.1 * v);
  // Numbers the pairs above the diagonal row by row and ignores the order of i and j. For n = 3
  // the pairs (0,1), (0,2) and (1,2) are 0, 1 and 2, so (2,0) gives 1; an index paired with itself
  // gives -1.
  auto pair = [n](int i, int j) {
    int k = 0;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b, ++k)
        if ((a == i && b == j) || (a == j && b == i)) return k;
    return -1;
  };
  for (const auto* table : {&clearance, &creepage}) {
    out.i32(table_size);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const int k = i == j ? -1 : pair(i, j);
        // Stands in for the diagonal and for pairs past the end of the given table. Being const
        // like the table entries, it lets the reference below bind to either one without a copy.
        // With n = 3 and a single list, cells (0,1) and (1,0) hold that list and the other seven
        // hold a zero count.
        const std::vector<LegacyResultSpec> none;
        const auto& list = k >= 0 && static_cast<std::size_t>(k) < table->size() ? (*table)[k] : none;
        out.i32(static_cast<std::int32_t>(list.size()));
        for (const LegacyResultSpec& r : list) write_legacy_old_result(out, version, r);
      }
    if (version < 6) {  // an old list of one entry
      // Follows the cells of each of the two tables, so it appears twice in a file below version
      // 6. Its segment data changes form at version 5 just as in write_legacy_old_result.
      out.i32(1).f64(1.0).i32(2).i32(3).narrow("old");
      if (version >= 5) {
        out.i32(1);
        for (int d = 0; d < 6; ++d) out.f64(d);
        out.i32(0).i32(0);
        if (version == 5) out.i32(0);
      } else {
        out.i32(2);
        for (int d = 0; d < 6; ++d) out.f64(d);
      }
    }
  }
}

// Used from format 8 on. Unlike the older form it has path records, and from 17 on a list of
// comments with author and six time values replaces the single comment text.
inline void write_legacy_result(LegacyBytes& out, int version, const LegacyResultSpec& r) {
  out.f64(r.distance).flag(true).i32(r.state);
  if (version < 17) {
    out.narrow(r.old_comment);
  } else {
    out.i32(static_cast<std::int32_t>(r.comments.size()));
    for (const std::wstring& text : r.comments) {
      out.wide(L"Me");
      for (int v : {2012, 1, 2, 3, 4, 5}) out.i32(v);
      out.wide(text);
    }
  }
  out.i32(static_cast<std::int32_t>(r.segments.size()));
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    for (double d : r.segments[i]) out.f64(d);
    const std::array<int, 2> refs = i < r.references.size() ? r.references[i] : std::array<int, 2>{-1, -1};
    out.i32(refs[0]).i32(refs[1]);
  }
  out.i32(static_cast<std::int32_t>(r.paths.size()));
  for (const LegacyPathRecordSpec& p : r.paths) {
    out.narrow(p.label);
    if (version < 24) out.i32(p.old_kind);
    for (double d : p.geometry) out.f64(d);
    // The number of extra doubles depends on the version: 13 for 8 to 11, 14 for 12 and 13, 5 for
    // 14 to 23 and none from 24 on. The block of nine is an identity matrix, as i % 4 is 0 at 0, 4
    // and 8.
    if (version < 24) {
      out.f64(0).f64(0).f64(0).f64(1.0);
      if (version >= 12) out.f64(0);
      if (version < 14)
        for (int i = 0; i < 9; ++i) out.f64(i % 4 == 0 ? 1.0 : 0.0);
    }
    out.i32(p.value_a).i32(p.value_b);
    if (version >= 33) out.i32(p.value_c);
    out.flag(p.flag_a).flag(p.flag_b);
    if (version >= 23) out.flag(p.flag_c);
    out.i32(p.value_d);
    write_legacy_list(out, p.list_a);
    write_legacy_list(out, p.list_b);
    if (version >= 11) out.flag(p.flags_efg[0]).flag(p.flags_efg[1]).flag(p.flags_efg[2]);
    if (version >= 39) out.flag(p.flag_d);
    out.i32(p.value_g);
    // A fixed block of 108 bytes between value_g and value_e, so the three values are not adjacent
    // in versions below 11.
    if (version < 11) {
      out.i32(1);
      for (int i = 0; i < 6; ++i) out.f64(0);
      out.i32(0).i32(0);
      for (int i = 0; i < 6; ++i) out.f64(0);
    }
    out.i32(p.value_e).i32(p.value_f);
  }
}

// Writes one configuration from its name to its named sets. Many fields are constants, so a reader
// test has to compare with the literals used here; the rest come from the spec.
inline void write_legacy_configuration(LegacyBytes& out, int version,
                                       const LegacyConfigurationSpec& c) {
  if (version >= 25) out.wide(c.name).flag(c.has_results);
  if (version < 11) out.narrow("old");
  for (int v : c.created) out.i32(v);
  if (version >= 8) {
    out.flag(c.uses_standard_table);
    write_legacy_utf8_or_wide(out, version, L"tables/iec.xml");
    write_legacy_utf8_or_wide(out, version, L"IEC");
    out.flag(true).i32(3);
    write_legacy_utf8_or_wide(out, version, L"info");
    out.i32(1);
    write_legacy_utf8_or_wide(out, version, L"I");
    out.i32(600);
    out.i32(1).i32(c.clearance_volts).f64(1.5);
    out.i32(1).i32(c.clearance_volts);
    // Version 8 has no double here but one after the next entry, while later versions have it
    // here. The length is the same in both cases, so a reader that picks the wrong order gets
    // wrong values and no size error.
    if (version >= 9) out.f64(0.5);
    out.i32(1).f64(2.5);
    if (version < 9) out.f64(99.0);
  }
  if (version >= 15) {
    // Three override tables from format 15, four from 19. Only the first carries entries; the
    // others are a zero count each.
    for (int t = 0; t < (version >= 19 ? 4 : 3); ++t) {
      const auto& entries = t == 0 ? c.clearance_overrides : std::vector<std::tuple<int, int, double>>{};
      out.i32(static_cast<std::int32_t>(entries.size()));
      for (const auto& [a, b, v] : entries) out.i32(a).i32(b).f64(v);
    }
  }
  if (version >= 28) {
    // The same pairs are written for two lists in a row, so a test cannot tell the lists apart by
    // content.
    for (int k = 0; k < 2; ++k) {
      out.i32(static_cast<std::int32_t>(c.galop.size()));
      for (const auto& [a, b] : c.galop) out.i32(a).i32(b);
    }
  }
  if (version >= 37) {
    out.flag(true).i32(1).wide(L"Alt").flag(false).i32(1).i32(2000).f64(80.0).f64(1.14);
  }
  out.i32(c.entity);
  if (version >= 24) out.i32(c.mode).i32(11);
  if (version < 5) out.f64(0);
  out.f64(c.tolerance);
  // Takes 24 bytes from format 28 on and 8 bytes before.
  if (version >= 28)
    out.flag(true).f64(0.125).flag(false).f64(0.75);
  else
    out.i32(0).i32(0);
  // Below format 8 the square tables end the configuration; the pair matrix, cells and result
  // lists further down belong to the newer layout.
  if (version < 8) {
    write_legacy_old_pair_data(out, version, c.old_n, c.clearance, c.creepage,
                               c.old_table_size < 0 ? c.old_n : c.old_table_size);
    return;
  }
  out.i32(c.n);
  for (int v : c.matrix) out.i32(v);
  out.i32(static_cast<std::int32_t>(c.cell_comments.size()));
  // All cells share the three cell_values, so only the comment differs from one cell to the next.
  for (const std::string& comment : c.cell_comments) {
    out.f64(c.cell_values[0]).f64(c.cell_values[1]).f64(c.cell_values[2]).narrow(comment);
    out.f64(4.0).f64(5.0).f64(6.0);
  }
  // Lists of lists: a count of lists, then for each list its own count and results. The defaults
  // give one list with one result for clearance and again for creepage.
  for (const auto* lists : {&c.clearance, &c.creepage}) {
    out.i32(static_cast<std::int32_t>(lists->size()));
    for (const auto& list : *lists) {
      out.i32(static_cast<std::int32_t>(list.size()));
      for (const LegacyResultSpec& r : list) write_legacy_result(out, version, r);
    }
  }
  if (version >= 49) {
    out.i32(1).i32(0).i32(1).i32(1);
    for (int i = 0; i < 6; ++i) out.f64(i);
    out.i32(0).i32(0);
  }
  if (version >= 24) {
    out.i32(static_cast<std::int32_t>(c.named_sets.size()));
    for (const std::wstring& name : c.named_sets) out.wide(name).i32(1).i32(0).i32(1).i32(6).i32(7);
  }
}

// The configuration section: per domain (the global one first) its configurations.
inline void write_legacy_configurations(LegacyBytes& out, int version,
                                        const std::vector<std::vector<LegacyConfigurationSpec>>& domains) {
  if (version < 6) {
    out.i32(1).narrow("old net").i32(0);
    for (int l = 0; l < 5; ++l) out.i32(1).i32(l);
    out.f64(0).f64(0).f64(0).i32(0);
  } else {
    out.f64(0).i32(0).i32(0).i32(0).f64(0).i32(0).i32(0);
  }
  for (const auto& configurations : domains) {
    // Without a stored count below 25, each domain needs exactly one configuration there. An empty
    // or longer list would move the start of the next domain.
    if (version >= 25) out.i32(static_cast<std::int32_t>(configurations.size()));
    for (const LegacyConfigurationSpec& c : configurations) write_legacy_configuration(out, version, c);
  }
  if (version < 17) out.i32(0);
}

struct LegacyHeader {
  std::string magic = "QXS";
  int version = 55;
  // Replaces just the text in the file. The layout that follows still depends on version, which
  // allows a text and a version that do not match.
  std::string text;  // empty: the text of `version`
  int data_version = 7;
  int mesh_state = 2;
  std::string name = "Old Session";
  LegacyBytes meta;           // empty: block version 0
  LegacyBytes documentation;  // empty: no layout
  bool empty_sections = true;  // an empty mesh (when present) and no parts follow
};

// The geometry sections of a session without geometry: the compact mesh and surfaces when
// the state is above 2 or the version below 6, then no parts, components or assemblies, and
// an empty mesh data section.
inline void write_legacy_empty_sections(LegacyBytes& out, int version, int state) {
  // The opening block for an empty mesh also appears in write_legacy_small_session, so a change to
  // one has to be made in both.
  if (state > 2 || version < 6) {
    out.i32(0).i32(0).i32(0);
    for (int i = 0; i < 6; ++i) out.f64(0);
    if (state > 2 && version >= 6) out.i32(0);  // related half-edges
    if (state > 2 && version >= 6) out.i32(0);  // related vertices
    out.i32(0);                                 // surfaces
    if (version >= 2 && version <= 5) out.i32(0);
    if (version >= 4 && version <= 5) out.i32(0);
  }
  out.i32(0);  // parts
  // Version 5 has a component list only with a state below 3, and versions below 5 have none.
  if (version >= 6 || (version == 5 && state < 3)) out.i32(0);  // components
  if (version >= 14) out.i32(0);                                 // assemblies
  if (version < 6) out.i32(0);                                   // old volumes
  write_legacy_mesh_data(out, version, LegacyMeshData{});
  if (state > 2) {
    write_legacy_conductive_elements(out, version, LegacyElements{});
    write_legacy_domains(out, version, {});
    // The global domain: no configurations from 25 on, before it always one.
    write_legacy_configurations(
        out, version, {version >= 25 ? std::vector<LegacyConfigurationSpec>{}
                                     : std::vector<LegacyConfigurationSpec>{LegacyConfigurationSpec{}}});
  }
}

inline LegacyBytes write_legacy_header(const LegacyHeader& h) {
  LegacyBytes out;
  out.raw(h.magic);
  const std::string text = h.text.empty() ? legacy_text_for(h.version) : h.text;
  out.raw(text);
  // The length test is needed because strings compare character by character: "3.25" lies between
  // "3.2" and "3.5" but gets no number. Version 17 has the text "3.1" and stores none either,
  // while 55 writes "3.5" and then 55.
  if (text >= "3.2" && text <= "3.5" && text.size() == 3) out.i32(h.version);
  if (h.version >= 21) out.u8(0x5a);
  if (h.version >= 6) out.i32(h.data_version);
  out.i32(h.mesh_state);
  if (h.version >= 12) out.narrow(h.name);
  if (h.version >= 16) {
    // A block from the caller replaces the single zero and must therefore start with its own
    // version number. append carries over its field ends.
    if (h.meta.bytes.empty())
      out.i32(0);
    else
      out.append(h.meta);
  }
  if (h.version >= 17) {
    if (h.documentation.bytes.empty())
      out.i32(0);
    else
      out.append(h.documentation);
  }
  if (h.empty_sections) write_legacy_empty_sections(out, h.version, h.mesh_state);
  return out;
}


// A whole small session: two parts ("Board", stored type 7, whose mesh has one face with two
// inner loops; "Pin", a single triangle), three components (the pin placed twice), one
// assembly holding them (format 14 on), and board data with two net classes. Written for a
// stored state of 2 or less, so that the file ends after the mesh data section.
struct LegacySmallSession {
  LegacyHeader header;
  LegacyMeshData mesh_data;
  LegacyElements elements;  // with a stored state above 2
  std::vector<LegacyDomain> domains;
  // Empty by default, yet a stored state above 2 needs the global domain first and then one entry
  // per domain, since nothing is added here for a missing one.
  std::vector<std::vector<LegacyConfigurationSpec>> configurations;  // per domain
  // The global surface ids every component stores (format 6 on).
  std::vector<int> component_surface_ids;
};

// Vertices, half-edges and the face of a part mesh whose loops are triangles: loop k runs over
// vertices and half-edges 3k to 3k + 2; loop 0 is the outer one.
inline void write_legacy_part_mesh(LegacyBytes& out, int version, int loops, int fourth) {
  const int n = 3 * loops;
  out.i32(n).i32(n).i32(1).i32(1);
  for (int i = 0; i < n; ++i) out.i32(i).f64(i).f64(i % 3).f64(0).i32(i);
  for (int i = 0; i < n; ++i) {
    // First index of the loop holding i; next and previous wrap around inside it. For i = 5 start
    // is 3, so the next half-edge is 3 and the previous one 4.
    const int start = i - i % 3;
    out.i32(i).i32(i).i32(-1).i32(start + (i + 1) % 3).i32(start + (i + 2) % 3).i32(0);
    out.u8(i == 0 ? 1 : 0);
    if (version < 6) out.i32(0);
  }
  // Face: id, first half-edge, normal, surface, attribute, component, part, inner loops.
  out.i32(0).i32(0).f64(0).f64(0).f64(1).i32(0).i32(-1).i32(0).i32(0);
  // Three loops give the count 2 and then 3 and 6, the first half-edges of the inner loops; one
  // loop gives a zero count.
  out.i32(loops - 1);
  for (int k = 1; k < loops; ++k) out.i32(3 * k);
  // B-rep: index, attribute (the part's fourth id), component, net (39 on), point, source ids
  // (27 on), a plane z = 0 over face 0.
  out.i32(0).i32(fourth).i32(0).i32(0);
  if (version >= 39) out.i32(-1);
  out.f64(0).f64(0).f64(0);
  if (version >= 27) out.i32(1).i32(42);
  out.i32(1).f64(0).f64(0).f64(0).f64(0).f64(0).f64(1).f64(0).f64(0).i32(0).i32(1).i32(0);
}

inline void write_legacy_part(LegacyBytes& out, int version, int state, const std::string& name,
                              int fourth, int type, int loops) {
  out.narrow(name);
  if (version >= 14) out.i32(3);
  out.i32(fourth).i32(type);
  // The part ends after its type in versions below 5, and in version 5 when the state is above 2.
  // From version 6 on the mesh is written for any state.
  if (!(state < 3 || version >= 6) || version < 5) return;
  out.u8(1);
  if (version >= 32) out.i32(1).wide(L"Material").wide(L"FR4");
  if (version >= 39) out.u8(0);
  write_legacy_part_mesh(out, version, loops, fourth);
}

// Identity matrix with x at index 3, the end of the first row: i % 5 is 0 at 0, 5, 10 and 15. For
// x = 10 the first four values are 1, 0, 0, 10.
inline void write_legacy_transformation(LegacyBytes& out, double x) {
  for (int i = 0; i < 16; ++i) out.f64(i == 3 ? x : (i % 5 == 0 ? 1.0 : 0.0));
}

// x goes into both the position triple and the matrix, so the two agree for each placement.
inline void write_legacy_component(LegacyBytes& out, int version, int part, double x,
                                   const std::vector<int>& surface_ids = {}) {
  out.i32(part);
  if (version >= 14) out.i32(0);
  if (version < 6) out.narrow("a").narrow("b");
  out.f64(x).f64(2).f64(3);
  write_legacy_transformation(out, x);
  if (version >= 6) write_legacy_list(out, surface_ids);
  if (version >= 26) out.i32(1).i32(77);
  if (version >= 6) out.f64(0).f64(1).f64(0).f64(1).f64(0).f64(1);
}

// Part index and x offset of each of the three components.
inline constexpr int kLegacySmallParts[3] = {0, 1, 1};
inline constexpr double kLegacySmallOffsets[3] = {0.0, 10.0, 20.0};

inline LegacyBytes write_legacy_small_session(const LegacySmallSession& session) {
  LegacyHeader h = session.header;
  // Set on a copy, because the header writer would otherwise add the empty sections and the real
  // parts would come after a complete file.
  h.empty_sections = false;
  LegacyBytes out = write_legacy_header(h);
  const int version = h.version, state = h.mesh_state;
  if (state > 2 || version < 6) {  // an empty combined mesh and no surfaces
    out.i32(0).i32(0).i32(0);
    for (int i = 0; i < 6; ++i) out.f64(0);
    if (state > 2 && version >= 6) out.i32(0).i32(0);
    out.i32(0);
    if (version >= 2 && version <= 5) out.i32(0);
    if (version >= 4 && version <= 5) out.i32(0);
  }
  out.i32(2);
  write_legacy_part(out, version, state, "Board", 6, 7, 3);
  write_legacy_part(out, version, state, "Pin", 8, 2, 1);
  if (version >= 6 || (version == 5 && state < 3)) {
    out.i32(3);
    for (int c = 0; c < 3; ++c)
      write_legacy_component(out, version, kLegacySmallParts[c], kLegacySmallOffsets[c],
                             session.component_surface_ids);
  }
  if (version >= 14) {
    out.i32(1).narrow("Top");
    write_legacy_transformation(out, 0);
    if (version >= 34) out.i32(1).wide(L"k").wide(L"v");
    // The component entries and the two lists start at format 20; assemblies of versions 14 to 19
    // consist of a name and a transformation.
    if (version >= 20) {
      out.i32(1);
      if (version >= 46) out.narrow("Top 2");
      out.i32(3);
      for (int c = 0; c < 3; ++c) out.i32(c).i32(0);
      write_legacy_list(out, {0, 1});
      write_legacy_list(out, {0, 1, 2});
    }
  }
  // Old records that place the three components again, with the same part indices and offsets.
  // Version 5 with a state below 3 has them as well as the component list above, versions below 5
  // have them alone.
  if (version < 6) {
    out.i32(3);
    for (int c = 0; c < 3; ++c) {
      out.i32(9).i32(9).i32(kLegacySmallParts[c]);
      out.f64(kLegacySmallOffsets[c]).f64(2).f64(3).narrow("old");
      out.i32(0);
      if (state > 2) out.f64(0).f64(2).f64(0).f64(2).f64(0).f64(2);
    }
  }
  write_legacy_mesh_data(out, version, session.mesh_data);
  if (state > 2) {
    write_legacy_conductive_elements(out, version, session.elements);
    write_legacy_domains(out, version, session.domains);
    write_legacy_configurations(out, version, session.configurations);
  }
  return out;
}

}  // namespace QuorlitexCoreTest

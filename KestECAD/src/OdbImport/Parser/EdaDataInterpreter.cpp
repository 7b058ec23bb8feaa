/*
 * Fills an EdaData object from a step's net, package and feature group records. do_interpret
 * registers the sections in file order with a LineRecordKeyChecker, lets validate_file run them
 * over the file, and then looks through the finished packages for pins without an outline. The
 * handlers keep no position of their own: a nested record is added to the last net, subnet,
 * package, pin or group in m_target, so a parent record has to append its entry before its
 * children arrive. Outline shapes of packages and pins go through one shared routine and end up as
 * FeaturesSurface polygons.
 */
#include "KestECAD/src/OdbImport/Parser/EdaDataInterpreter.h"

#include <limits>

#include "KestECAD/src/OdbImport/Parser/OdbParserCommon.h"
#include "KestECAD/src/OdbImport/Parser/SurfaceContours.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {
constexpr auto odb_eda_unbounded = std::numeric_limits<std::uint64_t>::max();

std::int32_t odb_eda_unsigned(const std::wstring& text, std::int32_t line) {
  return static_cast<std::int32_t>(require_value(parse_unsigned(text), KEST_ODB_SITE, line));
}

// "-1" or an unsigned number.
std::int32_t odb_eda_index_or_none(const std::wstring& text, std::int32_t line) {
  if (text == L"-1") return -1;
  return odb_eda_unsigned(text, line);
}

OdbPoint odb_eda_point(const LineRecord& r, size_t i) {
  return require_value(parse_point(r.fields[i], r.fields[i + 1]), KEST_ODB_SITE, r.line);
}

double odb_eda_non_negative(const LineRecord& r, size_t i) {
  return require_value(parse_non_negative_double(r.fields[i]), KEST_ODB_SITE, r.line);
}

FeaturesSurface& odb_eda_new_outline(std::vector<FeaturesSurface>& outlines, std::int32_t line) {
  return outlines.emplace_back(line);
}

// Needs at least one point, because points[0] opens the polygon, and it adds no closing segment.
// Callers repeat the first point at the end to get a closed ring.
void odb_eda_polyline(FeaturesSurface& surface, std::int32_t line, const std::vector<OdbPoint>& points) {
  FeaturesPolygon polygon;
  polygon.push_back(std::make_shared<FeaturesSurfaceBeginElement>(line, false, points[0].first, points[0].second));
  for (size_t i = 1; i < points.size(); ++i)
    polygon.push_back(std::make_shared<FeaturesSurfaceSegmentElement>(line, points[i].first, points[i].second));
  surface.polygons.push_back(std::move(polygon));
}
}  // namespace

OdbProperty read_eda_property(const LineRecord& r) {
  OdbProperty property;
  property.line = r.line;
  property.name = r.fields.at(1);
  // No font applies to a property value, hence the null; text features pass theirs to the same
  // function.
  property.value = require_value(parse_quoted_text(r.fields.at(2), nullptr), KEST_ODB_SITE, r.line);
  for (size_t i = 3; i < r.fields.size(); ++i)
    property.numbers.push_back(require_value(parse_double(r.fields[i]), KEST_ODB_SITE, r.line));
  return property;
}

// Layer and feature must both be unsigned, so -1 is not accepted here as it is for the toeprint
// numbers of a TOP subnet. Neither number is checked against the layer list.
EdaFeatureId read_eda_feature_id(const LineRecord& r) {
  EdaFeatureId id;
  id.line = r.line;
  id.type = static_cast<std::uint8_t>(require_value(parse_feature_id_type(r.fields.at(1)), KEST_ODB_SITE, r.line));
  id.layer = odb_eda_unsigned(r.fields.at(2), r.line);
  id.feature = odb_eda_unsigned(r.fields.at(3), r.line);
  return id;
}

void EdaDataInterpreter::do_interpret() {
  m_target->file = m_relative_path;
  m_target->units = m_result->units;
  LineRecordKeyChecker checker;
  add_header_and_global_section(checker);
  add_net_attribute_lookup_table_name_section(checker);
  add_net_attribute_lookup_table_text_string_section(checker);
  add_electrical_nets_section(checker);
  add_package_and_pin_section(checker);
  add_feature_group_section(checker);
  checker.validate_file(m_file);
  // Has to follow validate_file: before it there are no packages to look at.
  warn_pins_without_outline();
}

void EdaDataInterpreter::add_header_and_global_section(LineRecordKeyChecker& checker) {
  auto& header = checker.add_section();
  header.add_record(L"HDR", FieldCountRange::between(2, odb_eda_unbounded), RecordOccurrence::Optional,
                    [this](const LineRecord& r) {
                      m_target->source = r.fields[1];
                      // Fields are joined with one space, so HDR, A, B, C gives the source A B C.
                      for (size_t i = 2; i < r.fields.size(); ++i) m_target->source += L" " + r.fields[i];
                    });
  add_units_records(
      header, m_result->version, [this](const LineRecord& r) { m_target->units = read_units_record(r); },
      [this](const LineRecord& r) { m_target->units = read_legacy_units_record(r); });
  header.add_record(L"LYR", FieldCountRange::between(1, odb_eda_unbounded), RecordOccurrence::Optional,
                    [this](const LineRecord& r) {
                      // Field 0 is the key, so the first name gets index 0. A bare LYR record
                      // leaves the list empty.
                      m_target->layer_names.assign(r.fields.begin() + 1, r.fields.end());
                    });
  header.add_record(L"PRP", FieldCountRange::between(3, odb_eda_unbounded), RecordOccurrence::Repeatable,
                    [this](const LineRecord& r) { m_target->properties.push_back(read_eda_property(r)); });
}

void EdaDataInterpreter::add_net_attribute_lookup_table_name_section(LineRecordKeyChecker& checker) {
  add_attribute_name_records(checker.add_section(), [this](const LineRecord& r) {
    m_target->net_attribute_names.push_back(read_attribute_name(r));
  });
}

void EdaDataInterpreter::add_net_attribute_lookup_table_text_string_section(LineRecordKeyChecker& checker) {
  add_attribute_text_records(checker.add_section(), FieldCountRange::between(2, odb_eda_unbounded),
                             [this](const LineRecord& r) {
                               m_target->net_attribute_texts.push_back(read_attribute_text(r));
                             });
}

void EdaDataInterpreter::add_electrical_nets_section(LineRecordKeyChecker& checker) {
  auto& nets = checker.add_section();
  auto& net = nets.add_subsection(L"NET", FieldCountRange::between(2, odb_eda_unbounded),
                                  RecordOccurrence::Repeatable, [this](const LineRecord& r) { read_net(r); });
  net.add_record(L"PRP", FieldCountRange::between(3, odb_eda_unbounded), RecordOccurrence::Repeatable,
                 [this](const LineRecord& r) {
                   m_target->nets.back().properties.push_back(read_eda_property(r));
                 });
  // The range only spans what the subnet types need: read_subnet asks for exactly 5 fields for TOP
  // and PLN and exactly 2 for VIA and TRC, so 3 or 4 fields never pass.
  auto& subnet = net.add_subsection(L"SNT", FieldCountRange::between(2, 5), RecordOccurrence::Repeatable,
                                    [this](const LineRecord& r) { read_subnet(r); });
  subnet.add_record(L"FID", FieldCountRange::exactly(4), RecordOccurrence::Repeatable,
                    [this](const LineRecord& r) {
                      m_target->nets.back().subnets.back()->fids.push_back(read_eda_feature_id(r));
                    });
}

void EdaDataInterpreter::read_net(const LineRecord& r) {
  auto& net = m_target->nets.emplace_back();
  // The name runs up to the first semicolon field, and its pieces are joined without a separator
  // before clean_name sees them. NET, A, B, ;, 0 gives end 3, the name AB and attributes read from
  // field 3. Without a semicolon, end equals the field count.
  size_t end = 1;
  while (end < r.fields.size() && r.fields[end] != L";") ++end;
  std::wstring joined;
  for (size_t i = 1; i < end; ++i) joined += r.fields[i];
  net.name = require_value(clean_name(joined), KEST_ODB_SITE, r.line);
  net.attributes = read_record_attributes(r, end);
}

void EdaDataInterpreter::read_subnet(const LineRecord& r) {
  const std::wstring type = KestUtil::to_upper(r.fields[1]);
  const size_t n = r.fields.size();
  // Built apart from the net and appended at the very end, so a record refused halfway adds no
  // subnet.
  std::shared_ptr<EdaNetSubnet> subnet;
  if (type == L"TOP") {
    require(n == 5, KEST_ODB_SITE, r.line);
    auto toeprint = std::make_shared<EdaNetToeprintSubnet>(r.line);
    toeprint->side = static_cast<std::uint8_t>(require_value(parse_side(r.fields[2]), KEST_ODB_SITE, r.line));
    toeprint->component = odb_eda_index_or_none(r.fields[3], r.line);
    toeprint->toeprint = odb_eda_index_or_none(r.fields[4], r.line);
    subnet = std::move(toeprint);
  } else if (type == L"VIA") {
    require(n == 2, KEST_ODB_SITE, r.line);
    subnet = std::make_shared<EdaNetViaSubnet>(r.line);
  } else if (type == L"TRC") {
    require(n == 2, KEST_ODB_SITE, r.line);
    subnet = std::make_shared<EdaNetTraceSubnet>(r.line);
  } else if (type == L"PLN") {
    require(n == 5, KEST_ODB_SITE, r.line);
    require(contains_name({L"S", L"O"}, r.fields[2]), KEST_ODB_SITE, r.line);
    require(contains_name({L"C", L"R", L"O", L"E"}, r.fields[3]), KEST_ODB_SITE, r.line);
    auto plane = std::make_shared<EdaNetPlaneSubnet>(r.line);
    plane->fill_type = static_cast<std::uint8_t>(require_value(parse_plane_fill_type(r.fields[2]), KEST_ODB_SITE, r.line));
    plane->cutout_type =
        static_cast<std::uint8_t>(require_value(parse_plane_cutout_type(r.fields[3]), KEST_ODB_SITE, r.line));
    // The letter O is taken as size 0.0 instead of going to the number parser.
    plane->fill_size = r.fields[4] == L"O" ? 0.0 : require_value(parse_double(r.fields[4]), KEST_ODB_SITE, r.line);
    subnet = std::move(plane);
  } else {
    // Throws for any other type; skipping the record instead would let the FID records below it
    // attach to the previous subnet.
    throw OdbImportExceptionRelease(KEST_ODB_SITE, r.line);
  }
  m_target->nets.back().subnets.push_back(std::move(subnet));
}

void EdaDataInterpreter::add_package_and_pin_section(LineRecordKeyChecker& checker) {
  auto& packages = checker.add_section();
  // The seven fields are the key, name, pitch and two corner points; attributes start after them
  // at field 7.
  auto& package = packages.add_subsection(L"PKG", FieldCountRange::between(7, odb_eda_unbounded),
                                          RecordOccurrence::Repeatable,
                                          [this](const LineRecord& r) { read_package(r); });
  fill_outline_section_package(package);
  package.add_record(L"PRP", FieldCountRange::between(3, odb_eda_unbounded), RecordOccurrence::Repeatable,
                     [this](const LineRecord& r) {
                       m_target->packages.back().properties.push_back(read_eda_property(r));
                     });
  // Pins carry the same outline keys as packages. Registering them again on the pin's own section
  // is what lets a shape after a PIN record reach that pin and not the package.
  auto& pin = package.add_subsection(L"PIN", FieldCountRange::between(6, odb_eda_unbounded),
                                     RecordOccurrence::Repeatable, [this](const LineRecord& r) { read_pin(r); });
  fill_outline_section_pin(pin);
}

// The getter looks up the last package on each call. At registration time there is no package yet,
// and a stored reference would go stale when the vector grows.
void EdaDataInterpreter::fill_outline_section_package(LineRecordSection& section) {
  fill_outline_section(section, [this]() -> std::vector<FeaturesSurface>& {
    return m_target->packages.back().outlines;
  });
}

// Works only once a PIN record has been read, since back() on an empty pin list is undefined.
void EdaDataInterpreter::fill_outline_section_pin(LineRecordSection& section) {
  fill_outline_section(section, [this]() -> std::vector<FeaturesSurface>& {
    return m_target->packages.back().pins.back().outlines;
  });
}

// The getter is copied into every handler because the handlers run after this function has
// returned. Each shape record adds one outline to whatever list the getter yields at that moment.
void EdaDataInterpreter::fill_outline_section(LineRecordSection& section, OutlineGetter outlines) {
  section.add_record(L"RC", FieldCountRange::exactly(5), RecordOccurrence::Repeatable,
                     [outlines](const LineRecord& r) {
                       const auto corner = odb_eda_point(r, 1);
                       const double height = odb_eda_non_negative(r, 4);
                       const double width = odb_eda_non_negative(r, 3);
                       const double x = corner.first, y = corner.second;
                       // The ring goes from the given corner up, right, down and back. Corner (1,
                       // 2) with width 3 and height 4 gives (1, 2), (1, 6), (4, 6), (4, 2), (1,
                       // 2).
                       odb_eda_polyline(odb_eda_new_outline(outlines(), r.line), r.line,
                                        {{x, y}, {x, y + height}, {x + width, y + height}, {x + width, y}, {x, y}});
                     });
  section.add_record(L"CR", FieldCountRange::exactly(4), RecordOccurrence::Repeatable,
                     [outlines](const LineRecord& r) {
                       const auto centre = odb_eda_point(r, 1);
                       const double radius = odb_eda_non_negative(r, 3);
                       auto& surface = odb_eda_new_outline(outlines(), r.line);
                       FeaturesPolygon polygon;
                       // The ring begins at the top of the circle: centre (2, 3) with radius 1
                       // starts at (2, 4), and the last element names that point again.
                       polygon.push_back(std::make_shared<FeaturesSurfaceBeginElement>(
                           r.line, false, centre.first, centre.second + radius));
                       polygon.push_back(std::make_shared<FeaturesSurfaceArcElement>(r.line, 0, centre.first, centre.second));
                       polygon.push_back(std::make_shared<FeaturesSurfaceArcElement>(
                           r.line, 0, centre.first, centre.second + radius));
                       surface.polygons.push_back(std::move(polygon));
                     });
  section.add_record(L"SQ", FieldCountRange::exactly(4), RecordOccurrence::Repeatable,
                     [outlines](const LineRecord& r) {
                       const auto c = odb_eda_point(r, 1);
                       const double s = odb_eda_non_negative(r, 3);
                       // The size is half the side: centre (0, 0) with 1 runs from (-1, -1) to (1,
                       // 1), a square of side 2.
                       odb_eda_polyline(odb_eda_new_outline(outlines(), r.line), r.line,
                                        {{c.first - s, c.second - s},
                                         {c.first - s, c.second + s},
                                         {c.first + s, c.second + s},
                                         {c.first + s, c.second - s},
                                         {c.first - s, c.second - s}});
                     });
  // CT appends an empty outline first so that the contour records have a surface to fill through
  // back().
  auto& contour = section.add_subsection(L"CT", FieldCountRange::exactly(1), RecordOccurrence::Repeatable,
                                         [outlines](const LineRecord& r) { odb_eda_new_outline(outlines(), r.line); });
  add_polygons(contour, [outlines]() -> FeaturesSurface& { return outlines().back(); });
  contour.add_record(L"CE", FieldCountRange::exactly(1), RecordOccurrence::Terminator,
                     [outlines](const LineRecord& r) {
                       // A CT block without a polygon is refused. Unlike the SE record of a
                       // features file, CE does not regroup the polygons into islands and holes.
                       require(!outlines().back().polygons.empty(), KEST_ODB_SITE, r.line);
                     });
}

void EdaDataInterpreter::read_package(const LineRecord& r) {
  auto& package = m_target->packages.emplace_back();
  package.line = r.line;
  package.name = require_value(clean_name(r.fields[1]), KEST_ODB_SITE, r.line);
  package.pitch = require_value(parse_double(r.fields[2]), KEST_ODB_SITE, r.line);
  package.min = odb_eda_point(r, 3);
  package.max = odb_eda_point(r, 5);
  package.attributes = read_record_attributes(r, 7);
}

void EdaDataInterpreter::read_pin(const LineRecord& r) {
  auto& pin = m_target->packages.back().pins.emplace_back();
  pin.line = r.line;
  pin.name = require_value(clean_name(r.fields[1]), KEST_ODB_SITE, r.line);
  require(contains_name({L"T", L"B", L"S", L"U"}, r.fields[2]), KEST_ODB_SITE, r.line);
  pin.type = static_cast<std::uint8_t>(require_value(parse_pin_type(r.fields[2]), KEST_ODB_SITE, r.line));
  pin.centre = odb_eda_point(r, 3);
  pin.fhs = require_value(parse_double(r.fields[5]), KEST_ODB_SITE, r.line);
  // These values stand when the record ends before the matching field: six fields keep both, seven
  // replace only the electrical type.
  pin.electrical_type = 2;
  pin.mount_type = 7;
  const size_t n = r.fields.size();
  if (n > 6) {
    require(contains_name({L"E", L"M", L"U"}, r.fields[6]), KEST_ODB_SITE, r.line);
    pin.electrical_type =
        static_cast<std::uint8_t>(require_value(parse_pin_electrical_type(r.fields[6]), KEST_ODB_SITE, r.line));
  }
  if (n > 7) {
    require(contains_name({L"S", L"D", L"T", L"R", L"P", L"N", L"H", L"U"}, r.fields[7]), KEST_ODB_SITE, r.line);
    pin.mount_type =
        static_cast<std::uint8_t>(require_value(parse_pin_mount_type(r.fields[7]), KEST_ODB_SITE, r.line));
    // After the mount type only bare semicolons and one ID= field may come, and the ID must be the
    // very last field. So ;, ;, ID=12 sets id 12, while a field after the ID is refused.
    for (size_t i = 8; i < n; ++i) {
      if (r.fields[i] == L";") continue;
      require(i + 1 == n, KEST_ODB_SITE, r.line);
      require(KestUtil::starts_with(r.fields[i], L"ID=", false), KEST_ODB_SITE, r.line);
      pin.id = odb_eda_unsigned(r.fields[i].substr(3), r.line);
    }
  }
}

void EdaDataInterpreter::add_feature_group_section(LineRecordKeyChecker& checker) {
  auto& groups = checker.add_section();
  auto& group = groups.add_subsection(L"FGR", FieldCountRange::exactly(2), RecordOccurrence::Repeatable,
                                      [this](const LineRecord& r) {
                                        // TEXT is the only group type accepted, so the stored
                                        // group does not record a type.
                                        require(KestUtil::equals(r.fields[1], L"TEXT", false), KEST_ODB_SITE, r.line);
                                        m_target->feature_groups.emplace_back();
                                      });
  group.add_record(L"PRP", FieldCountRange::between(3, odb_eda_unbounded), RecordOccurrence::Repeatable,
                   [this](const LineRecord& r) {
                     auto& g = m_target->feature_groups.back();
                     auto property = read_eda_property(r);
                     // A property belongs to whatever came last. PRP, FID, PRP puts the first on
                     // the group and the second on the feature id, so the order of the records
                     // decides the owner.
                     if (g.fids.empty())
                       g.properties.push_back(std::move(property));
                     else
                       g.fids.back().properties.push_back(std::move(property));
                   });
  group.add_record(L"FID", FieldCountRange::exactly(4), RecordOccurrence::Repeatable,
                   [this](const LineRecord& r) {
                     m_target->feature_groups.back().fids.push_back(read_eda_feature_id(r));
                   });
}

void EdaDataInterpreter::warn_pins_without_outline() const {
  for (const auto& package : m_target->packages) {
    for (const auto& pin : package.pins) {
      if (!pin.outlines.empty()) continue;
      KestUtil::get_logger()->log_warning(
          L"KestECAD", L"Footprint '" + package.name +
                           L"' has a pin without an outline: correct behavior not guaranteed!");
      // One warning per package is enough; without the break a package with many bare pins would
      // log the same text for each of them.
      break;
    }
  }
}

}  // namespace KestECAD

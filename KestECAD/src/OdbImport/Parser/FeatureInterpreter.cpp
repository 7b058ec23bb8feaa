/*
 * Reads the features of a layer, or the outline of a profile when m_mode is ProfileFile, into the
 * object m_target points to. The sections are registered in file order and depend on it: units
 * come before the symbols that default to them, and symbols before the features that name them.
 * Each feature record that is kept becomes one shared object appended to m_target->features.
 * Surfaces are built in stages, with S appending an empty one, the contour records filling it and
 * SE regrouping its polygons. Texts also rely on the fonts already being in the job result.
 */
#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"

#include <limits>
#include <tuple>

#include "KestECAD/src/OdbImport/Parser/OdbParserCommon.h"
#include "KestECAD/src/OdbImport/Parser/SurfaceContours.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"

namespace KestECAD {

namespace {

OdbPoint odb_feature_point(const LineRecord& r, size_t i) {
  return require_value(parse_point(r.fields[i], r.fields[i + 1]), KEST_ODB_SITE, r.line);
}

std::uint8_t odb_feature_polarity(const LineRecord& r, size_t i) {
  return static_cast<std::uint8_t>(require_value(parse_polarity_letter(r.fields[i]), KEST_ODB_SITE, r.line));
}

std::uint32_t odb_feature_unsigned(const LineRecord& r, size_t i) {
  return require_value(parse_unsigned(r.fields[i]), KEST_ODB_SITE, r.line);
}

double odb_feature_double(const LineRecord& r, size_t i) {
  return require_value(parse_double(r.fields[i]), KEST_ODB_SITE, r.line);
}

}  // namespace

// Reads one orientation starting at field i and reports in next_field where the caller goes on.
// Codes 0 to 7 take one field: code 6 gives 6 % 4 = 2, a half turn, and is mirrored because it is
// at least 4. Codes 8 and 9 take a second field with the angle in degrees, and 9 mirrors, so 9
// followed by 90 gives about 1.5708 radians, mirrored.
FeatureOrientation read_orientation(const LineRecord& record, size_t i, const OdbVersion& version) {
  // One character keeps the code at 9 or below, so past the first branch only 8 and 9 are left.
  require(i < record.fields.size() && record.fields[i].size() == 1, KEST_ODB_SITE, record.line);
  const std::uint32_t code = require_value(parse_unsigned(record.fields[i]), KEST_ODB_SITE, record.line);
  FeatureOrientation orientation;
  if (code <= 7) {
    static constexpr double odb_quarter_turns[4] = {0.0, 1.5707963267948966, 3.141592653589793,
                                                    4.71238898038469};
    orientation.rotation = odb_quarter_turns[code % 4];
    orientation.mirror = code >= 4;
    orientation.next_field = i + 1;
    return orientation;
  }
  // The free angle needs format version 7.0 or later; older files can only use quarter turns.
  require_min_version(version, 7, 0, KEST_ODB_SITE, record.line);
  require(i + 1 < record.fields.size(), KEST_ODB_SITE, record.line);
  const double degrees = odb_feature_double(record, i + 1);
  require(degrees >= -360.0 && degrees <= 360.0, KEST_ODB_SITE, record.line);
  orientation.rotation = degrees * 0.017453292519943295;
  orientation.mirror = code == 9;
  orientation.next_field = i + 2;
  return orientation;
}

void FeatureInterpreter::do_interpret() {
  m_target->file_name = m_relative_path;
  m_target->units = static_cast<std::uint8_t>(m_result->units);
  LineRecordKeyChecker checker;
  add_header_section(checker);
  add_symbol_name_section(checker);
  add_attribute_lookup_table_name_section(checker);
  add_attribute_lookup_table_string_section(checker);
  add_features_section(checker);
  checker.validate_file(m_file);
}

void FeatureInterpreter::add_header_section(LineRecordKeyChecker& checker) {
  auto& header = checker.add_section();
  add_units_records(
      header, m_result->version,
      [this](const LineRecord& r) { m_target->units = static_cast<std::uint8_t>(read_units_record(r)); },
      [this](const LineRecord& r) {
        m_target->units = static_cast<std::uint8_t>(read_legacy_units_record(r));
      });
  add_id_record(header, [this](const LineRecord& r) { m_target->id = read_id_record(r); });
  // The count is only stored; nothing here compares it with the features read, and a later F
  // record overwrites an earlier one.
  header.add_record(L"F", FieldCountRange::exactly(2), RecordOccurrence::Repeatable,
                    [this](const LineRecord& r) { m_target->feature_count = odb_feature_unsigned(r, 1); });
}

void FeatureInterpreter::add_symbol_name_section(LineRecordKeyChecker& checker) {
  // The key is a dollar sign followed by the symbol's number, as in $12, which read_symbol_name
  // takes apart.
  checker.add_section().add_record(L"$*", FieldCountRange::between(2, 3), RecordOccurrence::Repeatable,
                                   [this](const LineRecord& r) { read_symbol_name(r); });
}

void FeatureInterpreter::add_attribute_lookup_table_name_section(LineRecordKeyChecker& checker) {
  add_attribute_name_records(checker.add_section(),
                             [this](const LineRecord& r) { add_attribute_name(r); });
}

void FeatureInterpreter::add_attribute_lookup_table_string_section(LineRecordKeyChecker& checker) {
  // A record with only its key passes the count here, while the components and eda/data files ask
  // for two fields.
  add_attribute_text_records(checker.add_section(),
                             FieldCountRange::between(1, std::numeric_limits<std::uint64_t>::max()),
                             [this](const LineRecord& r) { add_attribute_text(r); });
}

void FeatureInterpreter::add_features_section(LineRecordKeyChecker& checker) {
  auto& features = checker.add_section();
  const auto unbounded = std::numeric_limits<std::uint64_t>::max();
  // Other modes register S alone, so a profile admits surfaces but no lines, pads, arcs or texts.
  if (m_mode == FeaturesFile) {
    features.add_record(L"L", FieldCountRange::between(8, unbounded), RecordOccurrence::Repeatable,
                        [this](const LineRecord& r) { read_line(r); });
    features.add_record(L"P", FieldCountRange::between(7, unbounded), RecordOccurrence::Repeatable,
                        [this](const LineRecord& r) { read_pad(r); });
    features.add_record(L"A", FieldCountRange::between(11, unbounded), RecordOccurrence::Repeatable,
                        [this](const LineRecord& r) { read_arc(r); });
    features.add_record(L"T", FieldCountRange::between(11, unbounded), RecordOccurrence::Repeatable,
                        [this](const LineRecord& r) { read_text(r); });
    // B records are accepted with any number of fields and dropped, having no handler.
    features.add_record(L"B", FieldCountRange::between(1, unbounded), RecordOccurrence::Repeatable, {});
  }
  auto& surface = features.add_subsection(L"S", FieldCountRange::between(3, unbounded),
                                          RecordOccurrence::Repeatable,
                                          [this](const LineRecord& r) { read_surface(r); });
  add_polygons(surface, [this]() -> FeaturesSurface& { return current_surface(); });
  surface.add_record(L"SE", FieldCountRange::exactly(1), RecordOccurrence::Terminator,
                     [this](const LineRecord& r) {
                       auto& s = current_surface();
                       // Holes can only be matched to islands once all contours of the surface are
                       // in, so the grouping waits for SE.
                       s.polygons = group_islands_and_holes(s.polygons, r.line);
                     });
}

FeaturesSurface& FeatureInterpreter::current_surface() {
  // Contour records are admitted only inside the section an S record opened, and S
  // appends its surface last.
  return static_cast<FeaturesSurface&>(*m_target->features.back());
}

// Returns the number written in the file, which is the key into m_target->symbols and not a
// position. A symbol the file has not defined is refused, so later lookups by this number find an
// entry.
std::int32_t FeatureInterpreter::read_symbol(const LineRecord& r, size_t field) {
  const auto serial = static_cast<std::int32_t>(odb_feature_unsigned(r, field));
  require(m_target->symbols.count(serial) != 0, KEST_ODB_SITE, r.line);
  return serial;
}

void FeatureInterpreter::read_symbol_name(const LineRecord& r) {
  require(m_mode != ProfileFile, KEST_ODB_SITE, r.line);
  // The key $12 loses its first character and yields serial 12.
  const auto serial = static_cast<std::int32_t>(
      require_value(parse_unsigned(r.fields[0].substr(1)), KEST_ODB_SITE, r.line));
  // A repeated number reuses the entry and overwrites it.
  FeaturesSymbol& entry = m_target->symbols[serial];
  entry.line = r.line;
  entry.serial = serial;
  entry.name = r.fields[1];
  entry.units = m_target->units;
  if (r.fields.size() == 3) {
    const auto units = require_value(parse_boolean(r.fields[2], L"M", L"I"), KEST_ODB_SITE, r.line);
    entry.units = units ? 1 : 0;
  }
}

void FeatureInterpreter::add_attribute_name(const LineRecord& r) {
  require(m_mode != ProfileFile, KEST_ODB_SITE, r.line);
  m_target->attribute_names.push_back(read_attribute_name(r));
}

void FeatureInterpreter::add_attribute_text(const LineRecord& r) {
  require(m_mode != ProfileFile, KEST_ODB_SITE, r.line);
  m_target->attribute_texts.push_back(read_attribute_text(r));
}

// The line is appended only after all its fields have been read, so a refused record adds no
// feature.
void FeatureInterpreter::read_line(const LineRecord& r) {
  auto line = std::make_shared<FeaturesLine>(r.line);
  std::tie(line->start_x, line->start_y) = odb_feature_point(r, 1);
  std::tie(line->end_x, line->end_y) = odb_feature_point(r, 3);
  line->symbol = read_symbol(r, 5);
  line->polarity = odb_feature_polarity(r, 6);
  line->dcode = odb_feature_unsigned(r, 7);
  line->attributes = read_record_attributes(r, 8);
  m_target->features.push_back(std::move(line));
}

void FeatureInterpreter::read_pad(const LineRecord& r) {
  auto pad = std::make_shared<FeaturesPad>(r.line);
  std::tie(pad->centre_x, pad->centre_y) = odb_feature_point(r, 1);
  size_t p = 4;
  // A -1 in the symbol field marks a resized pad, whose symbol and factor follow in fields 4 and
  // 5. That moves the polarity from field 4 to field 6 and the orientation from 6 to 8, so nine
  // fields are needed where a plain pad needs seven.
  if (r.fields[3] == L"-1") {
    pad->symbol = read_symbol(r, 4);
    pad->resize_factor = odb_feature_double(r, 5);
    require(r.fields.size() >= 9, KEST_ODB_SITE, r.line);
    p = 6;
  } else {
    pad->symbol = read_symbol(r, 3);
  }
  pad->polarity = odb_feature_polarity(r, p);
  pad->dcode = odb_feature_unsigned(r, p + 1);
  const auto orientation = read_orientation(r, p + 2, m_result->version);
  pad->mirror = orientation.mirror;
  pad->rotation = orientation.rotation;
  pad->attributes = read_record_attributes(r, orientation.next_field);
  m_target->features.push_back(std::move(pad));
}

void FeatureInterpreter::read_arc(const LineRecord& r) {
  auto arc = std::make_shared<FeaturesArc>(r.line);
  std::tie(arc->start_x, arc->start_y) = odb_feature_point(r, 1);
  std::tie(arc->end_x, arc->end_y) = odb_feature_point(r, 3);
  std::tie(arc->centre_x, arc->centre_y) = odb_feature_point(r, 5);
  arc->symbol = read_symbol(r, 7);
  arc->polarity = odb_feature_polarity(r, 8);
  arc->dcode = odb_feature_unsigned(r, 9);
  arc->direction = static_cast<std::uint8_t>(
      require_value(parse_yes_no_letter(r.fields[10]), KEST_ODB_SITE, r.line));
  arc->attributes = read_record_attributes(r, 11);
  m_target->features.push_back(std::move(arc));
}

void FeatureInterpreter::read_text(const LineRecord& r) {
  auto text = std::make_shared<FeaturesText>(r.line);
  std::tie(text->position_x, text->position_y) = odb_feature_point(r, 1);
  const auto font = require_value(find_font_index(r.fields[3], m_result->fonts), KEST_ODB_SITE, r.line);
  text->font = static_cast<std::int32_t>(font);
  text->polarity = odb_feature_polarity(r, 4);
  const auto orientation = read_orientation(r, 5, m_result->version);
  text->mirror = orientation.mirror;
  text->rotation = orientation.rotation;
  // This is 6 after a one-field orientation and 7 after one with an angle, so a text needs 11 or
  // 12 fields in all.
  const size_t i = orientation.next_field;
  require(r.fields.size() >= i + 5, KEST_ODB_SITE, r.line);
  text->x_size = odb_feature_double(r, i);
  text->y_size = odb_feature_double(r, i + 1);
  text->width_factor = odb_feature_double(r, i + 2);
  // The font chosen above takes part in reading the quoted text, which is why it is looked up
  // first.
  text->text = require_value(parse_quoted_text(r.fields[i + 3], &m_result->fonts[font]),
                             KEST_ODB_SITE, r.line);
  text->version = odb_feature_unsigned(r, i + 4);
  require(text->version <= 1, KEST_ODB_SITE, r.line);
  text->attributes = read_record_attributes(r, i + 5);
  m_target->features.push_back(std::move(text));
}

void FeatureInterpreter::read_surface(const LineRecord& r) {
  // A second S record in a profile is refused.
  if (m_mode == ProfileFile) require(m_target->features.empty(), KEST_ODB_SITE, r.line);
  auto surface = std::make_shared<FeaturesSurface>(r.line);
  surface->polarity = odb_feature_polarity(r, 1);
  surface->dcode = odb_feature_unsigned(r, 2);
  surface->attributes = read_record_attributes(r, 3);
  m_target->features.push_back(std::move(surface));
}

}  // namespace KestECAD

/*
 * Copies the records of a parsed board job into the GUI's own record types. import_records() is
 * the top level and goes through attributes, fonts, symbols, steps and layers, with nested lists
 * handled by their own converters. On the way wide strings become QString, numeric codes become
 * booleans or letters, and coordinate pairs become points. Coordinates are not scaled; an inch
 * flag travels beside them. List converters resize the target to the source's length, so positions
 * are kept, while map converters add to what the target already holds, so targets should start out
 * empty.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "KestECAD/src/OdbImport/OdbCommon.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

using KestUtil::to_qstring;

// Two overloads, because some records hold the unit as an enum and others as a raw byte; the
// field's type picks one. In the raw form 0 means inch, so 1 gives false.
bool is_inch(KestECAD::OdbUnits units) { return units == KestECAD::OdbUnits::Inch; }
bool is_inch(std::uint8_t units) { return units == 0; }

RecordPoint point_of(double x, double y) { return RecordPoint{x, y}; }

// The first letter of a code, or a null character for a value without one.
QChar code_letter(const std::wstring& code) { return code.empty() ? QChar() : QChar(static_cast<char16_t>(code[0])); }

// Adds without clearing, so a target that is filled a second time keeps its earlier entries.
template <class Map>
void insert_text_map(const std::map<std::wstring, std::wstring>& source, Map& target) {
  for (const auto& [key, value] : source) target.emplace(to_qstring(key), to_qstring(value));
}

// The part that features of different kinds share. convert_feature() and convert_surface() both
// rely on it, so a new common field needs adding here alone.
void convert_common_fields(const KestECAD::FeaturesElement& source, FeaturesElement& target) {
  target.line = source.line;
  // Polarity 0 is the positive one; a value of 1 gives false.
  target.positive = source.polarity == 0;
  target.dcode = static_cast<std::int32_t>(source.dcode);
  target.net = source.net;
  convert_strings(source.attributes.assignments, target.attributes);
  target.id = source.attributes.id;
}

// For outlines, which are held by value and known to be surfaces, so no dispatch on the kind is
// needed as in convert_feature().
void convert_surface(const KestECAD::FeaturesSurface& source, FeaturesSurface& target) {
  convert_surface_contours(source.polygons, target.contours);
  convert_common_fields(source, target);
}

// The kind alone decides the static_cast, so it must agree with the object's real type; a mismatch
// would be undefined behaviour. The result is never null, because the default case makes a record
// too.
FeaturePointer convert_feature(const KestECAD::FeaturesElement& source) {
  FeaturePointer made;
  switch (source.kind) {
    case KestECAD::FeaturesElement::Line: {
      const auto& line = static_cast<const KestECAD::FeaturesLine&>(source);
      auto target = std::make_shared<FeaturesLine>();
      target->start = point_of(line.start_x, line.start_y);
      target->end = point_of(line.end_x, line.end_y);
      target->symbol = line.symbol;
      // Moving hands the derived record over to the common pointer type without another reference.
      made = std::move(target);
      break;
    }
    case KestECAD::FeaturesElement::Pad: {
      const auto& pad = static_cast<const KestECAD::FeaturesPad&>(source);
      auto target = std::make_shared<FeaturesPad>();
      target->center = point_of(pad.centre_x, pad.centre_y);
      target->symbol = pad.symbol;
      target->resize_factor = pad.resize_factor;
      target->mirror = pad.mirror;
      target->rotation = pad.rotation;
      made = std::move(target);
      break;
    }
    case KestECAD::FeaturesElement::Arc: {
      const auto& arc = static_cast<const KestECAD::FeaturesArc&>(source);
      auto target = std::make_shared<FeaturesArc>();
      target->start = point_of(arc.start_x, arc.start_y);
      target->end = point_of(arc.end_x, arc.end_y);
      target->center = point_of(arc.centre_x, arc.centre_y);
      target->symbol = arc.symbol;
      // Direction 0 is clockwise, the same reading as for arc steps in surface contours.
      target->clockwise = arc.direction == 0;
      made = std::move(target);
      break;
    }
    case KestECAD::FeaturesElement::Text: {
      const auto& text = static_cast<const KestECAD::FeaturesText&>(source);
      auto target = std::make_shared<FeaturesText>();
      target->position = point_of(text.position_x, text.position_y);
      target->font = text.font;
      target->mirror = text.mirror;
      target->rotation = text.rotation;
      target->x_size = text.x_size;
      target->y_size = text.y_size;
      target->width_factor = text.width_factor;
      target->text = to_qstring(text.text);
      target->version = static_cast<std::int32_t>(text.version);
      made = std::move(target);
      break;
    }
    case KestECAD::FeaturesElement::Surface: {
      auto target = std::make_shared<FeaturesSurface>();
      // Just the contours are taken here; convert_surface() would also copy the common fields,
      // which the call after the switch does anyway.
      convert_surface_contours(static_cast<const KestECAD::FeaturesSurface&>(source).polygons, target->contours);
      made = std::move(target);
      break;
    }
    default:  // a barcode: only the common fields
      made = std::make_shared<FeaturesBarcode>();
      break;
  }
  // Runs after the switch for whichever record was made, so a new case fills in its own fields and
  // nothing else.
  convert_common_fields(source, *made);
  return made;
}

// Line, type and feature ids are set for any kind. The toeprint and plane fields are written for
// their own kind alone and otherwise keep the target's values, so check the type before reading
// them.
void convert_subnet(const KestECAD::EdaNetSubnet& source, EdaSubnet& target) {
  target.line = source.line;
  target.type = to_qstring(KestECAD::subnet_type_code(source.kind));
  convert_feature_ids(source.fids, target.feature_ids);
  if (source.kind == KestECAD::EdaNetSubnet::Toeprint) {
    const auto& toeprint = static_cast<const KestECAD::EdaNetToeprintSubnet&>(source);
    // Side 0 is the top; any other number is treated as the bottom.
    target.top = toeprint.side == 0;
    target.component = toeprint.component;
    target.toeprint = toeprint.toeprint;
  } else if (source.kind == KestECAD::EdaNetSubnet::Plane) {
    const auto& plane = static_cast<const KestECAD::EdaNetPlaneSubnet&>(source);
    // The stored number is cast to its enum, looked up as a code text and cut to its first letter.
    // A code without text arrives as a null character.
    target.fill_type =
        code_letter(KestECAD::plane_fill_type_code(static_cast<KestECAD::OdbPlaneFillType>(plane.fill_type)));
    target.cutout_type =
        code_letter(KestECAD::plane_cutout_type_code(static_cast<KestECAD::OdbPlaneCutoutType>(plane.cutout_type)));
    target.fill_size = plane.fill_size;
  }
}

// Some fields change their name on the way: the source text becomes the header, the net attribute
// lookups become the plain attribute lookups, and packages become footprints.
void convert_eda_data(const KestECAD::EdaData& source, EdaData& target) {
  target.file = to_qstring(source.file);
  target.inch = is_inch(source.units);
  target.header = to_qstring(source.source);
  convert_strings(source.layer_names, target.layer_names);
  convert_properties(source.properties, target.properties);
  convert_attribute_lookup(source.net_attribute_names, target.attribute_names);
  convert_attribute_lookup(source.net_attribute_texts, target.attribute_texts);
  convert_nets(source.nets, target.nets);
  convert_footprints(source.packages, target.footprints);
  convert_feature_groups(source.feature_groups, target.feature_groups);
}

}  // namespace

// Resizing first makes the target match exactly: one holding five strings ends with two when the
// source has two, and both are overwritten.
void convert_strings(const std::vector<std::wstring>& source, std::vector<QString>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) target[i] = to_qstring(source[i]);
}

// File and unit are overwritten, but the two attribute maps are added to, so reusing a filled
// target would mix two lists.
void convert_attribute_list(const KestECAD::OdbAttributeList& source, AttributeList& target) {
  target.file = to_qstring(source.path);
  target.inch = is_inch(source.units);
  insert_text_map(source.system_attributes, target.system_attributes);
  insert_text_map(source.user_attributes, target.user_attributes);
}

void convert_attribute_lookup(const std::vector<KestECAD::AttributeLookupEntry>& source,
                              std::vector<AttributeLookupEntry>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    // The number comes from the entry's serial, not from its place in the list: a first entry with
    // serial 7 has index 0 and number 7. Search by number rather than indexing with it.
    target[i].number = static_cast<std::int32_t>(source[i].serial);
    target[i].text = to_qstring(source[i].text);
  }
}

void convert_symbol_table(const std::map<std::int32_t, KestECAD::FeaturesSymbol>& source,
                          std::map<std::int32_t, SymbolReference>& target) {
  // The serial stays the key, and a key already in the target wins. The unit is kept per symbol,
  // so it may differ from that of the file around it. The values are passed by position and must
  // follow the member order of SymbolReference.
  for (const auto& [serial, symbol] : source)
    target.emplace(serial, SymbolReference{symbol.line, symbol.serial, to_qstring(symbol.name), is_inch(symbol.units)});
}

// A null entry stays a null pointer in its place instead of being dropped: feature, null, feature
// gives three slots, and the last is still number 2. Readers must therefore test for null.
void convert_feature_list(const std::vector<std::shared_ptr<KestECAD::FeaturesElement>>& source,
                          FeatureList& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i)
    target[i] = source[i] ? convert_feature(*source[i]) : FeaturePointer();
}

// Builds one contour per polygon and one point per element, at the same indexes. Elements of
// different classes are flattened into one point type, where the kind tells how to read the flag.
void convert_surface_contours(const std::vector<KestECAD::FeaturesPolygon>& source,
                              std::vector<std::vector<SurfaceContourPoint>>& target) {
  target.resize(source.size());
  for (std::size_t p = 0; p < source.size(); ++p) {
    const auto& polygon = source[p];
    auto& contour = target[p];
    contour.resize(polygon.size());
    for (std::size_t e = 0; e < polygon.size(); ++e) {
      SurfaceContourPoint& point = contour[e];
      // resize() keeps points that already exist, so this reset stops old values showing through
      // for a null element or a kind that sets fewer fields.
      point = SurfaceContourPoint();
      if (!polygon[e]) continue;
      const KestECAD::FeaturesSurfaceElement& element = *polygon[e];
      point.line = element.line;
      point.kind = element.kind;
      switch (element.kind) {
        case KestECAD::FeaturesSurfaceElement::Begin: {
          const auto& begin = static_cast<const KestECAD::FeaturesSurfaceBeginElement&>(element);
          point.point = point_of(begin.x, begin.y);
          // At the start of a contour the flag means solid: a hole gives false and an island gives
          // true.
          point.flag = !begin.hole;
          break;
        }
        case KestECAD::FeaturesSurfaceElement::Segment: {
          const auto& segment = static_cast<const KestECAD::FeaturesSurfaceSegmentElement&>(element);
          point.point = point_of(segment.x, segment.y);
          break;
        }
        case KestECAD::FeaturesSurfaceElement::ArcStep: {
          const auto& arc = static_cast<const KestECAD::FeaturesSurfaceArcElement&>(element);
          point.point = point_of(arc.x, arc.y);
          // Here the same flag means clockwise, for direction 0. Segments leave it at its default.
          point.flag = arc.direction == 0;
          break;
        }
        // An unknown kind still keeps its line and kind, with the other fields at their defaults.
        default:
          break;
      }
    }
  }
}

// Used alike for step and layer profiles, layer features and user symbols. The symbol map is added
// to while the lists are replaced, so pass a fresh target.
void convert_features_file(const KestECAD::Features& source, FeaturesFile& target) {
  target.file = to_qstring(source.file_name);
  target.inch = is_inch(source.units);
  target.id = static_cast<std::int32_t>(source.id);
  // Copied from the source's own count and not taken from the list, so it need not equal
  // features.size().
  target.declared_count = static_cast<std::int32_t>(source.feature_count);
  convert_symbol_table(source.symbols, target.symbols);
  convert_attribute_lookup(source.attribute_names, target.attribute_names);
  convert_attribute_lookup(source.attribute_texts, target.attribute_texts);
  convert_feature_list(source.features, target.features);
}

void convert_font(const KestECAD::OdbFont& source, OdbFont& target) {
  target.name = to_qstring(source.name);
  target.x_size = source.x_size;
  target.y_size = source.y_size;
  target.offset = source.offset;
  // The target's fixed character count drives the loop, so the source must have at least as many
  // entries. The index c identifies the character and must not shift; one without strokes gets an
  // empty list.
  for (std::size_t c = 0; c < OdbFont::character_count; ++c) {
    const auto& strokes = source.characters[c];
    auto& converted = target.characters[c];
    converted.resize(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
      const KestECAD::OdbFontStroke& stroke = strokes[i];
      converted[i].start = point_of(stroke.start_x, stroke.start_y);
      converted[i].end = point_of(stroke.end_x, stroke.end_y);
      // Both codes use 0 for the true case: polarity 0 is positive and shape 0 is round.
      converted[i].positive = stroke.polarity == 0;
      converted[i].round = stroke.shape == 0;
      converted[i].width = stroke.width;
    }
  }
}

void insert_user_symbol(const std::wstring& name, const KestECAD::Features& source, UserSymbolMap& target) {
  const QString key = to_qstring(name);
  // The first symbol of a name wins. The test has to come before target[key], which would create
  // the entry, and it also prevents a second conversion from mixing its symbol map into the
  // existing one.
  if (target.count(key) != 0) return;
  convert_features_file(source, target[key]);
}

// Origin, spacing and counts are copied as a pattern; the repeats are not expanded into single
// placements here.
void convert_step_repeats(const std::vector<KestECAD::OdbStepRepeat>& source, std::vector<StepRepeat>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::OdbStepRepeat& repeat = source[i];
    StepRepeat& converted = target[i];
    converted.line = repeat.line;
    converted.name = to_qstring(repeat.name);
    converted.origin = point_of(repeat.x, repeat.y);
    converted.spacing = point_of(repeat.dx, repeat.dy);
    converted.nx = repeat.nx;
    converted.ny = repeat.ny;
    converted.angle = repeat.angle;
    converted.flip = repeat.flip;
    converted.mirror = repeat.mirror;
    // The unit belongs to the single repeat, so read its origin and spacing with this flag and not
    // with the header's.
    converted.inch = is_inch(repeat.units);
  }
}

// Attributes, header, profile and EDA data are converted with a unit flag each, so the unit of one
// part must not be assumed for another.
void convert_step(const KestECAD::OdbStep& source, OdbStep& target) {
  target.line = source.line;
  target.name = to_qstring(source.name);
  convert_attribute_list(source.attributes, target.attributes);
  target.header.inch = is_inch(source.header.units);
  target.header.file = to_qstring(source.header.path);
  target.header.datum = point_of(source.header.datum_x, source.header.datum_y);
  target.header.origin = point_of(source.header.origin_x, source.header.origin_y);
  convert_step_repeats(source.header.step_repeats, target.header.step_repeats);
  convert_features_file(source.profile, target.profile);
  convert_eda_data(source.eda_data, target.eda_data);
}

void convert_matrix_layer(const KestECAD::OdbLayer& source, MatrixLayer& target) {
  target.line = source.line;
  // Any context other than Board gives false, without telling the others apart.
  target.board = source.context == KestECAD::OdbLayerContext::Board;
  // The enum is stored as its bare number, so its order matters to whoever reads the byte.
  target.type = static_cast<std::uint8_t>(source.type);
  target.import_name = to_qstring(source.import_name);
  target.name = to_qstring(source.name);
  target.positive = source.polarity == 0;
  target.start_name = to_qstring(source.start_name);
  target.end_name = to_qstring(source.end_name);
  if (source.color.present) {
    target.red = source.color.red;
    target.green = source.color.green;
    target.blue = source.color.blue;
  } else {
    // Three times -1 marks a layer without a colour, which keeps it distinct from a real colour of
    // 0, 0, 0. Test for it before using the values.
    target.red = target.green = target.blue = -1.0;
  }
  target.thickness = source.thickness;
  // Both flags are derived from the layer type and not from the data, so a layer can have
  // has_features set and still hold an empty feature list.
  target.has_features = KestECAD::layer_type_has_features(source.type);
  target.has_tools = KestECAD::layer_type_has_tools(source.type);
  target.include = source.include;
  target.upper_copper_name = to_qstring(source.upper_name);
  target.lower_copper_name = to_qstring(source.lower_name);
  target.steps.resize(source.step_layers.size());
  for (std::size_t i = 0; i < source.step_layers.size(); ++i)
    convert_layer_step_data(source.step_layers[i], target.steps[i]);
}

void convert_layer_step_data(const KestECAD::OdbStepLayer& source, LayerStepData& target) {
  // The step's number is stored because the place in MatrixLayer::steps follows the source's list
  // and need not equal it. Use this field to find the step.
  target.step = static_cast<std::int32_t>(source.step_index);
  target.directory = to_qstring(source.directory);
  target.placements.resize(source.placements.size());
  for (std::size_t i = 0; i < source.placements.size(); ++i) {
    const KestECAD::OdbPlacement& placement = source.placements[i];
    // Filled by position, so the order here must follow the members of LayerStepEntry.
    target.placements[i] = LayerStepEntry{point_of(placement.x, placement.y), placement.angle, placement.flip,
                                          placement.mirror};
  }
  convert_attribute_list(source.attributes, target.attributes);
  convert_features_file(source.profile, target.profile);
  convert_features_file(source.features, target.features);

  // Components and tools are converted whatever the layer type is; an empty source list simply
  // gives an empty target list.
  LayerComponents& components = target.components;
  components.file = to_qstring(source.components.file);
  components.inch = is_inch(source.components.units);
  components.id = static_cast<std::int32_t>(source.components.id);
  convert_attribute_lookup(source.components.attribute_names, components.attribute_names);
  convert_attribute_lookup(source.components.attribute_texts, components.attribute_texts);
  convert_components(source.components.components, components.components);

  LayerTools& tools = target.tools;
  tools.file = to_qstring(source.tools.file);
  tools.inch = is_inch(source.tools.units);
  tools.user_parameters = to_qstring(source.tools.user_parameters);
  tools.thickness = source.tools.thickness;
  convert_tools(source.tools.tools, tools.tools);
}

// The package number goes over unchanged. It keeps its meaning because convert_footprints()
// preserves the order and count of the packages.
void convert_components(const std::vector<KestECAD::OdbComponent>& source, std::vector<ComponentRecord>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::OdbComponent& component = source[i];
    ComponentRecord& converted = target[i];
    converted.line = component.line;
    converted.package = component.package;
    converted.position = point_of(component.x, component.y);
    converted.rotation = component.rotation;
    converted.mirror = component.mirrored;
    converted.name = to_qstring(component.name);
    converted.part_name = to_qstring(component.part_name);
    convert_component_properties(component.properties, converted.properties);
    convert_toeprints(component.toeprints, converted.toeprints);
    convert_strings(component.attributes.assignments, converted.attributes);
    converted.id = component.attributes.id;
  }
}

// Differs from convert_properties() in also keeping the line, which the EDA property record is not
// given.
void convert_component_properties(const std::vector<KestECAD::OdbProperty>& source,
                                  std::vector<ComponentProperty>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    target[i].line = source[i].line;
    target[i].name = to_qstring(source[i].name);
    target[i].value = to_qstring(source[i].value);
    target[i].numbers = source[i].numbers;
  }
}

// Pin, net and subnet numbers are copied as they are and not checked against the lists they point
// into.
void convert_toeprints(const std::vector<KestECAD::OdbToeprint>& source, std::vector<ComponentToeprint>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::OdbToeprint& toeprint = source[i];
    ComponentToeprint& converted = target[i];
    converted.line = toeprint.line;
    converted.pin = toeprint.pin;
    converted.position = point_of(toeprint.x, toeprint.y);
    converted.rotation = toeprint.rotation;
    converted.mirror = toeprint.mirrored;
    converted.net = toeprint.net;
    converted.subnet = toeprint.subnet;
    converted.name = to_qstring(toeprint.name);
    // Carried beside the net number and not derived from it, so the two can differ.
    converted.assigned_net = toeprint.assigned_net;
  }
}

// Sizes and tolerances are copied unscaled; the unit that applies to them is the inch flag of the
// LayerTools record that holds the list.
void convert_tools(const std::vector<KestECAD::OdbTool>& source, std::vector<DrillTool>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::OdbTool& tool = source[i];
    DrillTool& converted = target[i];
    converted.number = tool.number;
    converted.type = to_qstring(tool.type);
    converted.type2 = to_qstring(tool.type2);
    converted.minimum_tolerance = tool.min_tolerance;
    converted.maximum_tolerance = tool.max_tolerance;
    converted.bit = to_qstring(tool.bit);
    converted.finish_size = tool.finish_size;
    converted.drill_size = tool.drill_size;
  }
}

// Keeps the order of the nets, on which net numbers held in other records depend.
void convert_nets(const std::vector<KestECAD::EdaDataNet>& source, std::vector<EdaNet>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::EdaDataNet& net = source[i];
    EdaNet& converted = target[i];
    converted.name = to_qstring(net.name);
    convert_properties(net.properties, converted.properties);
    convert_subnets(net.subnets, converted.subnets);
    convert_strings(net.attributes.assignments, converted.attributes);
    converted.id = net.attributes.id;
  }
}

void convert_subnets(const std::vector<std::shared_ptr<KestECAD::EdaNetSubnet>>& source,
                     std::vector<EdaSubnet>& target) {
  target.resize(source.size());
  // A null subnet leaves its slot untouched, which is a default record when the target started out
  // empty. The slot is kept so that the subnets after it hold their numbers.
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i]) convert_subnet(*source[i], target[i]);
}

void convert_feature_ids(const std::vector<KestECAD::EdaFeatureId>& source, std::vector<EdaFeatureId>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::EdaFeatureId& id = source[i];
    EdaFeatureId& converted = target[i];
    converted.line = id.line;
    // The raw type number takes the route of the other codes: enum, code text, first letter.
    converted.type = code_letter(KestECAD::feature_id_type_code(static_cast<KestECAD::OdbFeatureIdType>(id.type)));
    converted.layer = id.layer;
    converted.feature = id.feature;
    convert_properties(id.properties, converted.properties);
  }
}

void convert_properties(const std::vector<KestECAD::OdbProperty>& source, std::vector<EdaProperty>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    target[i].name = to_qstring(source[i].name);
    target[i].value = to_qstring(source[i].value);
    target[i].numbers = source[i].numbers;
  }
}

// Serves pins and footprints alike, whose outlines are both lists of surfaces.
void convert_outlines(const std::vector<KestECAD::FeaturesSurface>& source, std::vector<FeaturesSurface>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) convert_surface(source[i], target[i]);
}

void convert_pins(const std::vector<KestECAD::EdaPin>& source, std::vector<EdaPin>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::EdaPin& pin = source[i];
    EdaPin& converted = target[i];
    converted.line = pin.line;
    converted.name = to_qstring(pin.name);
    converted.type = code_letter(KestECAD::pin_type_code(static_cast<KestECAD::OdbPinType>(pin.type)));
    // The source holds the centre as a pair, with x first and y second.
    converted.center = point_of(pin.centre.first, pin.centre.second);
    converted.finished_hole_size = pin.fhs;
    converted.electrical_type = code_letter(
        KestECAD::pin_electrical_type_code(static_cast<KestECAD::OdbPinElectricalType>(pin.electrical_type)));
    converted.mount_type =
        code_letter(KestECAD::pin_mount_type_code(static_cast<KestECAD::OdbPinMountType>(pin.mount_type)));
    converted.id = pin.id;
    convert_outlines(pin.outlines, converted.outlines);
    // The source's reserved field is passed on under the name trailing, without being interpreted.
    converted.trailing = pin.reserved;
  }
}

// Brings over a package with its outlines, pins, properties and attributes. Position in the list
// is the footprint's number, so entries must not be skipped or sorted.
void convert_footprints(const std::vector<KestECAD::EdaPackage>& source, std::vector<EdaFootprint>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const KestECAD::EdaPackage& package = source[i];
    EdaFootprint& converted = target[i];
    converted.line = package.line;
    converted.name = to_qstring(package.name);
    converted.pitch = package.pitch;
    // The corners of the extent are taken from the source and not computed from the outlines, so
    // they are just as accurate as the data read.
    converted.minimum = point_of(package.min.first, package.min.second);
    converted.maximum = point_of(package.max.first, package.max.second);
    convert_outlines(package.outlines, converted.outlines);
    convert_properties(package.properties, converted.properties);
    convert_pins(package.pins, converted.pins);
    convert_strings(package.attributes.assignments, converted.attributes);
    converted.id = package.attributes.id;
  }
}

// A group has no name or number in its record; its place in the list is what identifies it.
void convert_feature_groups(const std::vector<KestECAD::EdaFeatureGroup>& source,
                            std::vector<EdaFeatureGroup>& target) {
  target.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    convert_properties(source[i].properties, target[i].properties);
    convert_feature_ids(source[i].fids, target[i].feature_ids);
  }
}

void convert_drill_nets(const std::map<std::int32_t, std::int32_t>& source,
                        std::map<std::int32_t, std::int32_t>& target) {
  // insert() does not overwrite: if the target already maps 4 to 1, a source entry of 4 to 2 is
  // ignored.
  for (const auto& entry : source) target.insert(entry);
}

// Both sides have the same type, so one assignment replaces the whole set, unlike the map
// converters, which add.
void convert_import_options(const KestECAD::OdbImportOptions& source, KestECAD::OdbImportOptions& target) {
  target = source;
}

// Expects a fresh state. Lists and single values are replaced, but job attributes, symbols, drill
// nets and problems are added to, so a second job would mix with the first.
void import_records(const KestECAD::OdbJob& job, ODBInternal& state) {
  state.job_name = to_qstring(job.job_name);
  state.version_major = static_cast<std::int32_t>(job.version.major);
  state.version_minor = static_cast<std::int32_t>(job.version.minor);
  state.inch = is_inch(job.units);
  convert_attribute_list(job.attributes, state.job_attributes);
  state.fonts.resize(job.fonts.size());
  for (std::size_t i = 0; i < job.fonts.size(); ++i) convert_font(job.fonts[i], state.fonts[i]);
  // Names that are already present in the state are skipped by insert_user_symbol().
  for (const auto& [name, symbol] : job.symbols) insert_user_symbol(name, symbol, state.symbols);
  state.steps.resize(job.steps.size());
  for (std::size_t i = 0; i < job.steps.size(); ++i) convert_step(job.steps[i], state.steps[i]);
  state.layers.resize(job.layers.size());
  for (std::size_t i = 0; i < job.layers.size(); ++i) convert_matrix_layer(job.layers[i], state.layers[i]);
  convert_drill_nets(job.drill_nets, state.drill_nets);
  // An error does not stop the conversion: whatever was read is still handed over, and the text
  // joins the problems already recorded.
  if (!job.error.empty()) state.problems.insert(to_qstring(job.error));
  convert_import_options(job.options, state.import_options);
}

// Forwards the inner job to the overload above, so both entry points convert in the same way.
void import_records(const KestECAD::PreparedOdbJob& job, ODBInternal& state) { import_records(job.job, state); }

}  // namespace quorlitex

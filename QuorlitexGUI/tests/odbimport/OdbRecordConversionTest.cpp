/*
 * Checks the conversion from the records of the KestECAD reader to the import's own records. The
 * tests fill a reader record, convert it and compare the fields, covering numeric codes that turn
 * into letters, flags whose sense is inverted, and units that become inch flags. Several start
 * from a target that already holds data, because the converters differ there: lists are resized
 * and replaced, whereas maps keep the entries they have. Most call a single converter, and two run
 * import_records over a whole job to see the results arrive in ODBInternal.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"

namespace quorlitex {
namespace {

// The reader has no class of its own for a barcode: a feature of kind 4.
class ReaderBarcode final : public KestECAD::FeaturesElement {
 public:
  // The converter cannot know this test class, so it has to recognise a barcode by the kind value
  // and can read only the fields of the base class.
  explicit ReaderBarcode(std::int32_t line) : FeaturesElement(line, static_cast<Kind>(4)) {}
};

// The three numeric codes as the reader stores them, with the letter expected for each.
struct PinCodeCase {
  std::uint8_t type, electrical, mount;
  char type_letter, electrical_letter, mount_letter;
};

TEST(OdbRecordConversion, PinCodesFollowTheLetterTables) {
  // Counted from 0, the codes give T B S U for the type, E M U for the electrical type and S D T R
  // P N H U for the mount type. The last four rows vary only the mount type, which has the longest
  // table. Letters such as U occur in all three, so a letter has a meaning only together with its
  // field.
  const PinCodeCase cases[] = {
      {0, 0, 0, 'T', 'E', 'S'}, {1, 1, 1, 'B', 'M', 'D'}, {2, 2, 2, 'S', 'U', 'T'}, {3, 0, 3, 'U', 'E', 'R'},
      {0, 0, 4, 'T', 'E', 'P'}, {0, 0, 5, 'T', 'E', 'N'}, {0, 0, 6, 'T', 'E', 'H'}, {0, 0, 7, 'T', 'E', 'U'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.mount_letter));
    KestECAD::EdaPin pin;
    pin.line = 12;
    pin.name = L"A1";
    pin.type = c.type;
    pin.electrical_type = c.electrical;
    pin.mount_type = c.mount;
    pin.centre = {1.5, -2.0};
    pin.fhs = 0.3;
    pin.id = 9;
    // The reader's reserved value is carried over as trailing, so 77 must come out there.
    pin.reserved = 77;
    std::vector<EdaPin> pins;
    // The target is empty, so the size check below shows that one source pin gives exactly one
    // converted pin.
    convert_pins({pin}, pins);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].type, QChar(c.type_letter));
    EXPECT_EQ(pins[0].electrical_type, QChar(c.electrical_letter));
    EXPECT_EQ(pins[0].mount_type, QChar(c.mount_letter));
    EXPECT_EQ(pins[0].line, 12);
    EXPECT_EQ(pins[0].name, QStringLiteral("A1"));
    EXPECT_EQ(pins[0].center.x, 1.5);
    EXPECT_EQ(pins[0].center.y, -2.0);
    EXPECT_EQ(pins[0].finished_hole_size, 0.3);
    EXPECT_EQ(pins[0].id, 9);
    EXPECT_EQ(pins[0].trailing, 77);
  }
}

TEST(OdbRecordConversion, FeatureIdTypesBecomeLetters) {
  // The reader numbers the types 0, 1 and 2, and the import's record holds the letters C, L and H
  // in their place.
  const std::pair<std::uint8_t, char> cases[] = {{0, 'C'}, {1, 'L'}, {2, 'H'}};
  for (const auto& [value, letter] : cases) {
    KestECAD::EdaFeatureId id;
    id.line = 4;
    id.type = value;
    id.layer = 2;
    id.feature = 17;
    id.properties.push_back({33, L"P", L"v", {1.0}});
    std::vector<EdaFeatureId> ids;
    convert_feature_ids({id}, ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].type, QChar(letter));
    EXPECT_EQ(ids[0].line, 4);
    EXPECT_EQ(ids[0].layer, 2);
    EXPECT_EQ(ids[0].feature, 17);
    ASSERT_EQ(ids[0].properties.size(), 1u);
    EXPECT_EQ(ids[0].properties[0].value, QStringLiteral("v"));
  }
}

// component and toeprint are 0 for subnets that have no such fields, whereas -1 comes from a
// toeprint subnet that itself says -1.
struct SubnetCase {
  const char* label;
  std::shared_ptr<KestECAD::EdaNetSubnet> subnet;
  const char* type;
  bool top;
  std::int32_t component, toeprint;
  char fill, cutout;  // 0: null character
  double fill_size;
};

// Returns the base pointer, so the converter has to find out the concrete class. The line is fixed
// at 5, which the test loop relies on.
std::shared_ptr<KestECAD::EdaNetSubnet> odb_toeprint_subnet(std::uint8_t side, std::int32_t component,
                                                            std::int32_t toeprint) {
  auto subnet = std::make_shared<KestECAD::EdaNetToeprintSubnet>(5);
  subnet->side = side;
  subnet->component = component;
  subnet->toeprint = toeprint;
  return subnet;
}

std::shared_ptr<KestECAD::EdaNetSubnet> odb_plane_subnet(std::uint8_t fill, std::uint8_t cutout, double size) {
  auto subnet = std::make_shared<KestECAD::EdaNetPlaneSubnet>(5);
  subnet->fill_type = fill;
  subnet->cutout_type = cutout;
  subnet->fill_size = size;
  return subnet;
}

// A converted subnet is one record for all the reader's classes, so fields that belong to another
// class must keep their defaults: a via has no fill letter, and a plane has component 0.
TEST(OdbRecordConversion, SubnetsTakeTheirCodeAndOnlyTheirOwnFields) {
  // Side 0 is the top. Fill 0 and 1 become S and O, and cutouts 0 to 3 become C, R, O and E. O
  // therefore means outline as a fill and octagon as a cutout.
  const SubnetCase cases[] = {
      {"toeprint top", odb_toeprint_subnet(0, 3, 1), "TOP", true, 3, 1, 0, 0, 0.0},
      {"toeprint bottom", odb_toeprint_subnet(1, -1, -1), "TOP", false, -1, -1, 0, 0, 0.0},
      {"via", std::make_shared<KestECAD::EdaNetViaSubnet>(5), "VIA", false, 0, 0, 0, 0, 0.0},
      {"trace", std::make_shared<KestECAD::EdaNetTraceSubnet>(5), "TRC", false, 0, 0, 0, 0, 0.0},
      {"plane solid circle", odb_plane_subnet(0, 0, 0.2), "PLN", false, 0, 0, 'S', 'C', 0.2},
      {"plane outline rectangle", odb_plane_subnet(1, 1, 0.5), "PLN", false, 0, 0, 'O', 'R', 0.5},
      {"plane octagon", odb_plane_subnet(0, 2, 0.0), "PLN", false, 0, 0, 'S', 'O', 0.0},
      {"plane exact", odb_plane_subnet(0, 3, 0.0), "PLN", false, 0, 0, 'S', 'E', 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    KestECAD::EdaFeatureId id;
    id.type = 2;
    id.feature = 8;
    // Two feature ids show that the whole list is carried over, and type 2 must turn into H here
    // just as it does for a list converted on its own.
    c.subnet->fids = {id, id};
    std::vector<EdaSubnet> subnets;
    convert_subnets({c.subnet}, subnets);
    ASSERT_EQ(subnets.size(), 1u);
    const EdaSubnet& s = subnets[0];
    EXPECT_EQ(s.line, 5);
    EXPECT_EQ(s.type, QString::fromLatin1(c.type));
    EXPECT_EQ(s.top, c.top);
    EXPECT_EQ(s.component, c.component);
    EXPECT_EQ(s.toeprint, c.toeprint);
    EXPECT_EQ(s.fill_type, c.fill ? QChar(c.fill) : QChar());
    EXPECT_EQ(s.cutout_type, c.cutout ? QChar(c.cutout) : QChar());
    EXPECT_EQ(s.fill_size, c.fill_size);
    ASSERT_EQ(s.feature_ids.size(), 2u);
    EXPECT_EQ(s.feature_ids[1].type, QChar('H'));
    EXPECT_EQ(s.feature_ids[1].feature, 8);
  }
}

TEST(OdbRecordConversion, FeatureKindsAndTheirFlags) {
  auto line = std::make_shared<KestECAD::FeaturesLine>(10);
  line->start_x = 1;
  line->start_y = 2;
  line->end_x = 3;
  line->end_y = 4;
  line->symbol = 2;
  // Polarity runs opposite to the converted flag: 0 becomes positive = true, while 1, as on the
  // pad and the barcode, becomes false. The arcs and the text leave it unset and are expected to
  // be positive.
  line->polarity = 0;
  line->dcode = 6;
  line->net = 3;
  // The texts and the id sit together in the reader's attribute record but become two separate
  // fields: the texts go to attributes and 11 goes to id.
  line->attributes = {{L"0", L"1=2"}, 11};
  auto pad = std::make_shared<KestECAD::FeaturesPad>(11);
  pad->centre_x = 5;
  pad->centre_y = 6;
  pad->symbol = 1;
  pad->resize_factor = 0.5;
  pad->mirror = true;
  pad->rotation = 1.25;
  pad->polarity = 1;
  auto arc = std::make_shared<KestECAD::FeaturesArc>(12);
  arc->start_x = 1;
  arc->end_x = -1;
  arc->centre_y = 0.5;
  arc->symbol = 0;
  // Direction is inverted too: 0 gives clockwise = true and 1 gives false, which is why a second
  // arc is needed.
  arc->direction = 0;  // Y
  auto arc_n = std::make_shared<KestECAD::FeaturesArc>(13);
  arc_n->direction = 1;  // N
  auto text = std::make_shared<KestECAD::FeaturesText>(14);
  text->position_x = 1;
  text->position_y = 1;
  text->font = 2;
  text->mirror = true;
  text->rotation = 0.5;
  text->x_size = 0.3;
  text->y_size = 0.4;
  text->width_factor = 1;
  text->text = L"AB";
  text->version = 1;
  // Only base class fields can be set on a barcode, so these are all that the conversion can carry
  // over.
  auto barcode = std::make_shared<ReaderBarcode>(15);
  barcode->polarity = 1;
  barcode->dcode = 4;
  barcode->net = 7;
  barcode->attributes = {{L"3"}, 21};

  FeatureList features;
  convert_feature_list({line, pad, arc, arc_n, text, barcode}, features);
  ASSERT_EQ(features.size(), 6u);

  const FeatureKind kinds[] = {FeatureKind::Line, FeatureKind::Pad, FeatureKind::Arc,
                               FeatureKind::Arc,  FeatureKind::Text, FeatureKind::Barcode};
  const bool positive[] = {true, false, true, true, true, false};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(features[i]->type, kinds[i]);
    // The source lines run from 10 to 15 in list order, so this comparison also proves that the
    // order is kept.
    EXPECT_EQ(features[i]->line, static_cast<int>(10 + i));
    EXPECT_EQ(features[i]->positive, positive[i]);
  }
  // The reference casts here and below throw if the object is of another class, so they check the
  // concrete class and not just the type field compared above.
  const auto& l = dynamic_cast<const FeaturesLine&>(*features[0]);
  EXPECT_EQ(l.start.x, 1);
  EXPECT_EQ(l.end.y, 4);
  EXPECT_EQ(l.symbol, 2);
  EXPECT_EQ(l.dcode, 6);
  EXPECT_EQ(l.net, 3);
  EXPECT_EQ(l.attributes, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("1=2")}));
  EXPECT_EQ(l.id, 11);
  const auto& p = dynamic_cast<const FeaturesPad&>(*features[1]);
  EXPECT_EQ(p.center.y, 6);
  EXPECT_EQ(p.resize_factor, 0.5);
  EXPECT_TRUE(p.mirror);
  EXPECT_EQ(p.rotation, 1.25);
  // Nothing gave the pad a net, and it must come out as INT_MAX rather than 0, which could be read
  // as the first net.
  EXPECT_EQ(p.net, INT_MAX);
  EXPECT_TRUE(dynamic_cast<const FeaturesArc&>(*features[2]).clockwise);
  EXPECT_EQ(dynamic_cast<const FeaturesArc&>(*features[2]).center.y, 0.5);
  EXPECT_FALSE(dynamic_cast<const FeaturesArc&>(*features[3]).clockwise);
  const auto& t = dynamic_cast<const FeaturesText&>(*features[4]);
  EXPECT_EQ(t.font, 2);
  EXPECT_EQ(t.text, QStringLiteral("AB"));
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.y_size, 0.4);
  const auto& b = dynamic_cast<const FeaturesBarcode&>(*features[5]);
  EXPECT_EQ(b.dcode, 4);
  EXPECT_EQ(b.net, 7);
  EXPECT_EQ(b.attributes, std::vector<QString>{QStringLiteral("3")});
  EXPECT_EQ(b.id, 21);
}

TEST(OdbRecordConversion, AFeatureListIsResizedAndGetsNewObjects) {
  FeatureList features;
  // Holding the old pad keeps its address in use, so a new feature cannot land there by chance and
  // the pointer comparison below is reliable.
  auto old_first = std::make_shared<FeaturesPad>();
  // A weak pointer does not keep the last line alive, so it can show whether the list really let
  // go of it.
  std::weak_ptr<FeaturesElement> old_last;
  features.push_back(old_first);
  for (int i = 0; i < 3; ++i) features.push_back(std::make_shared<FeaturesLine>());
  old_last = features.back();

  convert_feature_list({std::make_shared<KestECAD::FeaturesLine>(3)}, features);
  ASSERT_EQ(features.size(), 1u);
  // The old feature must be replaced and not overwritten: other lists may share it, and a change
  // in place would show up in them.
  EXPECT_NE(features[0].get(), old_first.get());
  EXPECT_EQ(features[0]->type, FeatureKind::Line);
  // Only the local pointer is left as an owner, so the list has released its reference.
  EXPECT_EQ(old_first.use_count(), 1);
  EXPECT_TRUE(old_last.expired());
}

TEST(OdbRecordConversion, AFeaturesFileWithoutFeaturesKeepsItsTables) {
  KestECAD::Features source;
  source.file_name = L"/steps/pcb/layers/top/features";
  source.units = 1;
  source.id = 7;
  // Having no features must not end the conversion early: the symbols and the attribute tables
  // below still have to arrive.
  source.feature_count = 0;
  // The values are line, number, name and unit. Each symbol has a unit of its own: rect20x10 is in
  // inches (0) although the file is in millimetres (1), and r10 is in millimetres like the file.
  source.symbols[0] = {4, 0, L"r10", 1};
  source.symbols[3] = {5, 3, L"rect20x10", 0};
  source.attribute_names = {{0, L".smd"}, {1, L".pad_usage"}};
  source.attribute_texts = {{0, L"top layer"}};
  FeaturesFile converted;
  // The pad put in beforehand must be gone afterwards, even though there is nothing to take its
  // place.
  converted.features.push_back(std::make_shared<FeaturesPad>());
  convert_features_file(source, converted);
  EXPECT_TRUE(converted.features.empty());
  EXPECT_EQ(converted.file, QStringLiteral("/steps/pcb/layers/top/features"));
  EXPECT_FALSE(converted.inch);
  EXPECT_EQ(converted.id, 7);
  ASSERT_EQ(converted.symbols.size(), 2u);
  // Symbols are found by their number and not by their position, so the gap between 0 and 3 has to
  // survive.
  const SymbolReference& rect = converted.symbols.at(3);
  EXPECT_EQ(rect.line, 5);
  EXPECT_EQ(rect.number, 3);
  EXPECT_EQ(rect.name, QStringLiteral("rect20x10"));
  EXPECT_TRUE(rect.inch);
  EXPECT_FALSE(converted.symbols.at(0).inch);
  ASSERT_EQ(converted.attribute_names.size(), 2u);
  EXPECT_EQ(converted.attribute_names[1].number, 1);
  EXPECT_EQ(converted.attribute_names[1].text, QStringLiteral(".pad_usage"));
  ASSERT_EQ(converted.attribute_texts.size(), 1u);
  EXPECT_EQ(converted.attribute_texts[0].text, QStringLiteral("top layer"));

  // A file without an ID keeps -1.
  source.id = 0xFFFFFFFFu;
  FeaturesFile unnamed;
  convert_features_file(source, unnamed);
  // An unsigned value with all 32 bits set becomes -1 when it is held as a signed 32-bit number,
  // which is the import's mark for no id.
  EXPECT_EQ(unnamed.id, -1);
}

TEST(OdbRecordConversion, SurfaceContoursKeepKindsAndInvertTheirFlags) {
  using namespace KestECAD;
  FeaturesPolygon island = {std::make_shared<FeaturesSurfaceBeginElement>(20, false, 0.0, 0.0),
                            std::make_shared<FeaturesSurfaceSegmentElement>(21, 10.0, 0.0),
                            std::make_shared<FeaturesSurfaceArcElement>(22, 0, 5.0, 5.0),  // OC ... Y: centre
                            std::make_shared<FeaturesSurfaceArcElement>(22, 0, 0.0, 0.0)};   // then end
  // The arc starts and ends at (2, 2) around the centre (2.5, 2), so the hole is a full circle of
  // radius 0.5.
  FeaturesPolygon hole = {std::make_shared<FeaturesSurfaceBeginElement>(24, true, 2.0, 2.0),
                          std::make_shared<FeaturesSurfaceArcElement>(25, 1, 2.5, 2.0),
                          std::make_shared<FeaturesSurfaceArcElement>(25, 1, 2.0, 2.0)};
  // Starting with five empty contours shows that the list shrinks to the two that are converted.
  std::vector<std::vector<SurfaceContourPoint>> contours(5);
  convert_surface_contours({island, hole}, contours);
  ASSERT_EQ(contours.size(), 2u);
  struct Expected {
    int line, kind;
    double x, y;
    bool flag;
  };
  // Kind 0 begins a contour, 1 is a segment and 2 an arc point. The flag is the inverse of the
  // source value: an island's begin (false) gives true and a hole's gives false, and arc direction
  // 0 gives true and 1 gives false. Segments have no such value and stay false.
  const Expected first[] = {{20, 0, 0, 0, true}, {21, 1, 10, 0, false}, {22, 2, 5, 5, true}, {22, 2, 0, 0, true}};
  const Expected second[] = {{24, 0, 2, 2, false}, {25, 2, 2.5, 2, false}, {25, 2, 2, 2, false}};
  auto check = [](const std::vector<SurfaceContourPoint>& got, const Expected* expected, std::size_t n) {
    // The size has to match before the loop indexes both arrays. A failure here leaves only the
    // lambda, so the second contour is still checked.
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].line, expected[i].line);
      EXPECT_EQ(got[i].kind, expected[i].kind);
      EXPECT_EQ(got[i].point.x, expected[i].x);
      EXPECT_EQ(got[i].point.y, expected[i].y);
      EXPECT_EQ(got[i].flag, expected[i].flag);
    }
  };
  check(contours[0], first, std::size(first));
  check(contours[1], second, std::size(second));
}

// The two flags are derived from the layer type alone; the test sets nothing else on the layer.
struct LayerCase {
  KestECAD::OdbLayerType type;
  bool features, tools;
};

TEST(OdbRecordConversion, MatrixLayerFlagsColourAndTypePredicates) {
  using KestECAD::OdbLayerType;
  // Only drill and rout layers have tools, and they have features as well. Component layers have
  // neither flag, like dielectric and other layers.
  const LayerCase cases[] = {
      {OdbLayerType::Signal, true, false},      {OdbLayerType::Dielectric, false, false},
      {OdbLayerType::Components, false, false}, {OdbLayerType::SilkScreen, true, false},
      {OdbLayerType::SolderPaste, true, false}, {OdbLayerType::SolderMask, true, false},
      {OdbLayerType::Drill, true, true},        {OdbLayerType::Rout, true, true},
      {OdbLayerType::Other, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    KestECAD::OdbLayer layer;
    layer.type = c.type;
    MatrixLayer converted;
    convert_matrix_layer(layer, converted);
    // The type is kept as the number of the reader's enumeration, so a change of that order would
    // change the meaning of the stored values.
    EXPECT_EQ(converted.type, static_cast<std::uint8_t>(c.type));
    EXPECT_EQ(converted.has_features, c.features);
    EXPECT_EQ(converted.has_tools, c.tools);
  }

  KestECAD::OdbLayer layer;
  layer.line = 14;
  layer.name = L"top";
  layer.import_name = L"Top copper";
  // Board is the context that sets the board flag, so Misc must leave it false. Polarity 1 below
  // likewise leaves positive false, and the second half of the test checks both the other way.
  layer.context = KestECAD::OdbLayerContext::Misc;
  layer.polarity = 1;
  layer.start_name = L"a";
  layer.end_name = L"b";
  layer.thickness = 0.035;
  layer.include = true;
  layer.upper_name = L"u";
  layer.lower_name = L"l";
  MatrixLayer plain;
  plain.red = 0.7;  // overwritten: no COLOR gives -1 everywhere
  plain.green = 0.6;
  plain.blue = 0.5;
  convert_matrix_layer(layer, plain);
  EXPECT_EQ(plain.red, -1.0);
  EXPECT_EQ(plain.green, -1.0);
  EXPECT_EQ(plain.blue, -1.0);
  EXPECT_FALSE(plain.board);
  EXPECT_FALSE(plain.positive);
  EXPECT_EQ(plain.line, 14);
  EXPECT_EQ(plain.import_name, QStringLiteral("Top copper"));
  EXPECT_EQ(plain.start_name, QStringLiteral("a"));
  EXPECT_EQ(plain.end_name, QStringLiteral("b"));
  EXPECT_EQ(plain.thickness, 0.035);
  EXPECT_TRUE(plain.include);
  EXPECT_EQ(plain.upper_copper_name, QStringLiteral("u"));
  EXPECT_EQ(plain.lower_copper_name, QStringLiteral("l"));
  // The conversion leaves this field alone, so it still has the default of a new record.
  EXPECT_EQ(plain.extra_a, -1);

  layer.context = KestECAD::OdbLayerContext::Board;
  layer.polarity = 0;
  // The true at the end marks the colour as given. The floats 0.5, 0.25 and 1.0 have exact binary
  // forms, so they compare equal to the doubles after widening.
  layer.color = {0.5f, 0.25f, 1.0f, 1.0f, true};
  MatrixLayer coloured;
  convert_matrix_layer(layer, coloured);
  EXPECT_EQ(coloured.red, 0.5);
  EXPECT_EQ(coloured.green, 0.25);
  EXPECT_EQ(coloured.blue, 1.0);
  EXPECT_TRUE(coloured.board);
  EXPECT_TRUE(coloured.positive);
}

TEST(OdbRecordConversion, UnitsBecomeInchFlagsEverywhere) {
  for (const bool inch : {true, false}) {
    SCOPED_TRACE(inch);
    const auto units = inch ? KestECAD::OdbUnits::Inch : KestECAD::OdbUnits::Millimetre;
    // The reader states units in two ways: most records use the enumeration, while feature files
    // and their symbols use a byte with 0 for inches. Both have to end up as the same flag.
    const std::uint8_t unit_byte = inch ? 0 : 1;
    KestECAD::OdbJob job;
    job.units = units;
    job.attributes.units = units;
    // The reference stays valid because no second step is added, which could move the elements.
    // The same holds for the layer and its step data below.
    KestECAD::OdbStep& step = job.steps.emplace_back();
    step.header.units = units;
    step.header.step_repeats.push_back({});
    step.header.step_repeats[0].units = units;
    step.attributes.units = units;
    step.profile.units = unit_byte;
    step.profile.symbols[0] = {3, 0, L"r10", unit_byte};
    step.eda_data.units = units;
    KestECAD::OdbLayer& layer = job.layers.emplace_back();
    KestECAD::OdbStepLayer& data = layer.step_layers.emplace_back();
    data.features.units = unit_byte;
    data.components.units = units;
    data.tools.units = units;
    data.attributes.units = units;

    // Converting the records needs neither a mesh nor an observer, so both may be null here.
    ODBInternal state(nullptr, nullptr);
    import_records(job, state);
    // The state starts with inch set to true, so it is the millimetre pass that proves the flag is
    // really written.
    EXPECT_EQ(state.inch, inch);
    EXPECT_EQ(state.job_attributes.inch, inch);
    const OdbStep& s = state.steps.at(0);
    EXPECT_EQ(s.header.inch, inch);
    EXPECT_EQ(s.header.step_repeats.at(0).inch, inch);
    EXPECT_EQ(s.attributes.inch, inch);
    EXPECT_EQ(s.profile.inch, inch);
    EXPECT_EQ(s.profile.symbols.at(0).inch, inch);
    EXPECT_EQ(s.eda_data.inch, inch);
    const LayerStepData& d = state.layers.at(0).steps.at(0);
    EXPECT_EQ(d.features.inch, inch);
    EXPECT_EQ(d.components.inch, inch);
    EXPECT_EQ(d.tools.inch, inch);
    EXPECT_EQ(d.attributes.inch, inch);
  }
}

TEST(OdbRecordConversion, FontStrokesInvertPolarityAndShape) {
  KestECAD::OdbFont font;
  font.name = L"standard";
  font.x_size = 0.3;
  font.y_size = 0.4;
  font.offset = 0.05;
  // A character's slot is its code minus 32, so 'A' (65) is in slot 33. The values of a stroke are
  // start x and y, end x and y, polarity, shape and width. Polarity 0 gives positive and shape 0
  // gives round, so the first stroke is both and the second neither.
  font.characters['A' - 32] = {{-0.1, -0.1, 0, 0.1, 0, 0, 0.012}, {0, 0.1, 0.1, -0.1, 1, 1, 0.02}};
  // This is the last of the 95 slots, for the tilde. Polarity 0 with shape 1 tells the two flags
  // apart, which the strokes of 'A' could not do because theirs are equal.
  font.characters[94] = {{0, 0, 1, 1, 0, 1, 0.1}};
  OdbFont converted;
  // Strokes left over from earlier use must not remain in a character that the source font leaves
  // empty.
  converted.characters[5].resize(3);  // resized away
  convert_font(font, converted);
  EXPECT_EQ(converted.name, QStringLiteral("standard"));
  EXPECT_EQ(converted.offset, 0.05);
  EXPECT_TRUE(converted.characters[5].empty());
  const auto& a = converted.characters['A' - 32];
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].positive);
  EXPECT_TRUE(a[0].round);
  EXPECT_EQ(a[0].start.x, -0.1);
  EXPECT_EQ(a[0].end.y, 0.1);
  EXPECT_FALSE(a[1].positive);
  EXPECT_FALSE(a[1].round);
  EXPECT_EQ(a[1].width, 0.02);
  ASSERT_EQ(converted.characters[94].size(), 1u);
  EXPECT_TRUE(converted.characters[94][0].positive);
  EXPECT_FALSE(converted.characters[94][0].round);
}

TEST(OdbRecordConversion, MapsTakeEntriesOnlyWhenAbsent) {
  KestECAD::OdbAttributeList list;
  list.path = L"/misc/attrlist";
  list.system_attributes = {{L"board_thickness", L"1.6"}, {L"copper", L"35"}};
  list.user_attributes = {{L"vendor", L"acme"}};
  AttributeList converted;
  // An entry already in the target wins over the reader's, so copper stays "kept" and does not
  // become 35. Converting into a target that is not empty therefore mixes old and new values.
  converted.system_attributes[QStringLiteral("copper")] = QStringLiteral("kept");
  convert_attribute_list(list, converted);
  EXPECT_EQ(converted.file, QStringLiteral("/misc/attrlist"));
  EXPECT_EQ(converted.system_attributes.size(), 2u);
  EXPECT_EQ(converted.system_attributes.at(QStringLiteral("copper")), QStringLiteral("kept"));
  EXPECT_EQ(converted.system_attributes.at(QStringLiteral("board_thickness")), QStringLiteral("1.6"));
  EXPECT_EQ(converted.user_attributes.at(QStringLiteral("vendor")), QStringLiteral("acme"));

  // R10 and r10 are one symbol: the first in the reader's order stays.
  KestECAD::Features upper;
  upper.file_name = L"/symbols/R10/features";
  // Only the first symbol has a feature, so a size of 1 at the end shows that its whole record was
  // kept and not just its key.
  upper.features.push_back(std::make_shared<KestECAD::FeaturesPad>(2));
  KestECAD::Features lower;
  lower.file_name = L"/symbols/r10/features";
  UserSymbolMap symbols;
  insert_user_symbol(L"R10", upper, symbols);
  insert_user_symbol(L"r10", lower, symbols);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols.begin()->first, QStringLiteral("R10"));
  EXPECT_EQ(symbols.begin()->second.file, QStringLiteral("/symbols/R10/features"));
  EXPECT_EQ(symbols.begin()->second.features.size(), 1u);

  // Net -2 is already mapped to 5, so the new value 0 is dropped, while -3 is new and gets its
  // value 1.
  std::map<std::int32_t, std::int32_t> drill_nets{{-2, 5}};
  convert_drill_nets({{-2, 0}, {-3, 1}}, drill_nets);
  EXPECT_EQ(drill_nets, (std::map<std::int32_t, std::int32_t>{{-3, 1}, {-2, 5}}));
}

TEST(OdbRecordConversion, TheErrorTextIsOneProblem) {
  // An empty error must add nothing, because an empty text in the set would count as a problem.
  // Any other error arrives unchanged as a single entry.
  for (const std::wstring& error : {std::wstring(), std::wstring(L"Error parsing ODB++ file: /matrix/matrix")}) {
    KestECAD::OdbJob job;
    job.error = error;
    ODBInternal state(nullptr, nullptr);
    import_records(job, state);
    if (error.empty()) {
      EXPECT_TRUE(state.problems.empty());
    } else {
      EXPECT_EQ(state.problems, std::set<QString>{QString::fromStdWString(error)});
    }
  }
}

TEST(OdbRecordConversion, ComponentsToolsAndPropertiesFieldByField) {
  KestECAD::OdbStepLayer data;
  data.step_index = 1;
  data.directory = L"/steps/panel/layers/comp_+_top";
  // The values are the offset, the angle, flip and mirror. Each placement sets just one of the two
  // flags, so an exchange of them would be noticed.
  data.placements = {{-1.0, 2.0, 0.5, true, false}, {3.0, 4.0, 0.0, false, true}};
  data.components.file = L"/steps/panel/layers/comp_+_top/components";
  data.components.id = 4;
  data.components.attribute_names = {{0, L".comp_height"}};
  data.components.attribute_texts = {{0, L"tall"}};
  KestECAD::OdbComponent component;
  component.line = 3;
  component.package = 0;
  component.x = 11;
  component.y = 10;
  // The angle is passed on as it stands, here and in the toeprint with its 90.0; the conversion
  // does not change its unit.
  component.rotation = 1.5;
  component.mirrored = true;
  component.name = L"R1";
  component.part_name = L"RES_10K";
  component.properties = {{4, L"VALUE", L"10k", {1.5}}};
  // The toeprint's net is 0 and its assigned net, the last value, is 1. They differ so that mixing
  // up the two fields would fail the checks below.
  component.toeprints = {{5, 1, 10.5, 10.0, 90.0, true, 0, 2, L"1", 1}};
  component.attributes = {{L"0=0.5"}, 5};
  data.components.components = {component};
  data.tools.user_parameters = L"x";
  data.tools.thickness = 1.6;
  // The finished size 0.3 comes before the drill size 0.35. The two fields have the same type, so
  // only their differing values can reveal an exchange.
  data.tools.tools = {{1, L"PLATED", L"VIA", -1, 1, L"b", 0.3, 0.35}};

  LayerStepData converted;
  convert_layer_step_data(data, converted);
  EXPECT_EQ(converted.step, 1);
  EXPECT_EQ(converted.directory, QStringLiteral("/steps/panel/layers/comp_+_top"));
  ASSERT_EQ(converted.placements.size(), 2u);
  EXPECT_EQ(converted.placements[0].offset.x, -1.0);
  EXPECT_EQ(converted.placements[0].angle, 0.5);
  EXPECT_TRUE(converted.placements[0].flip);
  EXPECT_TRUE(converted.placements[1].mirror);
  // No field of the source is carried into this text, so it stays empty.
  EXPECT_TRUE(converted.extra_text.isEmpty());
  EXPECT_EQ(converted.components.id, 4);
  EXPECT_EQ(converted.components.attribute_names.at(0).text, QStringLiteral(".comp_height"));
  const ComponentRecord& c = converted.components.components.at(0);
  EXPECT_EQ(c.line, 3);
  EXPECT_EQ(c.position.x, 11);
  EXPECT_EQ(c.rotation, 1.5);
  EXPECT_TRUE(c.mirror);
  EXPECT_EQ(c.name, QStringLiteral("R1"));
  EXPECT_EQ(c.part_name, QStringLiteral("RES_10K"));
  EXPECT_EQ(c.properties.at(0).line, 4);  // component properties keep their line
  EXPECT_EQ(c.properties.at(0).numbers, std::vector<double>{1.5});
  const ComponentToeprint& t = c.toeprints.at(0);
  EXPECT_EQ(t.line, 5);
  EXPECT_EQ(t.pin, 1);
  EXPECT_EQ(t.rotation, 90.0);
  EXPECT_TRUE(t.mirror);
  EXPECT_EQ(t.net, 0);
  EXPECT_EQ(t.subnet, 2);
  EXPECT_EQ(t.name, QStringLiteral("1"));
  EXPECT_EQ(t.assigned_net, 1);
  EXPECT_EQ(c.attributes, std::vector<QString>{QStringLiteral("0=0.5")});
  EXPECT_EQ(c.id, 5);
  EXPECT_EQ(converted.tools.user_parameters, QStringLiteral("x"));
  const DrillTool& tool = converted.tools.tools.at(0);
  EXPECT_EQ(tool.type2, QStringLiteral("VIA"));
  EXPECT_EQ(tool.minimum_tolerance, -1);
  EXPECT_EQ(tool.bit, QStringLiteral("b"));
  EXPECT_EQ(tool.finish_size, 0.3);
  EXPECT_EQ(tool.drill_size, 0.35);
}

}  // namespace
}  // namespace quorlitex

/*
 * Pins down the plain records that the ODB import works on: their default values, how they behave
 * when copied, and how symbol names compare. Two kinds of ownership meet here: a feature list
 * holds shared pointers, so copied lists refer to the same features, whereas footprints and pins
 * hold their contents by value. The name tests check the equality function and the ordering
 * functor against each other, then the symbol map that depends on that ordering.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportRecords.h"

namespace quorlitex {
namespace {

// make returns the base pointer, so the kind has to be set by the constructor of the derived class
// and is read without knowing that class.
struct FeatureClassCase {
  const char* label;
  std::function<FeaturePointer()> make;
  FeatureKind kind;
};

TEST(OdbImportRecords, EveryFeatureClassCarriesItsKindAndTheCommonDefaults) {
  const FeatureClassCase cases[] = {
      {"line", [] { return FeaturePointer(std::make_shared<FeaturesLine>()); }, FeatureKind::Line},
      {"pad", [] { return FeaturePointer(std::make_shared<FeaturesPad>()); }, FeatureKind::Pad},
      {"arc", [] { return FeaturePointer(std::make_shared<FeaturesArc>()); }, FeatureKind::Arc},
      {"text", [] { return FeaturePointer(std::make_shared<FeaturesText>()); }, FeatureKind::Text},
      {"barcode", [] { return FeaturePointer(std::make_shared<FeaturesBarcode>()); }, FeatureKind::Barcode},
      {"surface", [] { return FeaturePointer(std::make_shared<FeaturesSurface>()); }, FeatureKind::Surface},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const FeaturePointer feature = c.make();
    EXPECT_EQ(feature->type, c.kind);
    EXPECT_EQ(feature->line, 0);
    EXPECT_FALSE(feature->positive);
    EXPECT_EQ(feature->dcode, 0);
    // A net that was never set is INT_MAX, while an id that was never set is -1. Code that tests
    // for absence has to use the right one of the two.
    EXPECT_EQ(feature->net, INT_MAX);
    EXPECT_EQ(feature->id, -1);
    EXPECT_TRUE(feature->attributes.empty());
  }
  // The table above compares enumerators only and would still pass after a renumbering, so the
  // number itself is fixed here.
  EXPECT_EQ(static_cast<int>(FeatureKind::Surface), 5);
}

TEST(OdbImportRecords, DefaultsOfThePlainRecords) {
  const FeaturesPad pad;
  EXPECT_EQ(pad.resize_factor, 1.0);
  EXPECT_EQ(pad.symbol, -1);
  EXPECT_FALSE(pad.mirror);

  const FeaturesFile file;
  EXPECT_TRUE(file.inch);
  EXPECT_EQ(file.id, -1);
  EXPECT_EQ(file.declared_count, 0);

  const MatrixLayer layer;
  // -1 lies outside the range of a colour component, which keeps "no colour" distinct from black
  // with its three zeros.
  EXPECT_EQ(layer.red, -1.0);
  EXPECT_EQ(layer.green, -1.0);
  EXPECT_EQ(layer.blue, -1.0);
  EXPECT_EQ(layer.line, -1);
  EXPECT_EQ(layer.extra_a, -1);
  EXPECT_EQ(layer.extra_b, -1);

  const OdbStep step;
  EXPECT_EQ(step.extra_a, 0);
  EXPECT_TRUE(step.header.inch);
  EXPECT_TRUE(step.eda_data.inch);
  EXPECT_TRUE(step.block_a.flag_a);
  EXPECT_FALSE(step.block_a.flag_b);

  const DrillTool tool;
  EXPECT_EQ(tool.type2, QStringLiteral("STANDARD"));
  EXPECT_EQ(tool.finish_size, -1.0);

  const EdaPin pin;
  EXPECT_EQ(pin.trailing, INT_MAX);
  EXPECT_EQ(pin.id, -1);

  const EdaSubnet subnet;
  EXPECT_FALSE(subnet.top);
  EXPECT_EQ(subnet.component, 0);
  EXPECT_EQ(subnet.toeprint, 0);
  // A null character marks a field that does not apply to the subnet, so it cannot be mistaken for
  // one of the code letters.
  EXPECT_TRUE(subnet.fill_type.isNull());
  EXPECT_TRUE(subnet.cutout_type.isNull());

  const ComponentToeprint toeprint;
  EXPECT_EQ(toeprint.assigned_net, 0);
  EXPECT_EQ(toeprint.net, -1);
  EXPECT_EQ(toeprint.subnet, -1);

  const SurfaceContourPoint point;
  EXPECT_EQ(point.line, -1);

  const OdbFont font;
  // One slot for each printable ASCII character, from the space (32) to the tilde (126): 126 - 32
  // + 1 = 95.
  EXPECT_EQ(font.characters.size(), 95u);
}

TEST(OdbImportRecords, CopiedFeatureListsShareTheirFeatures) {
  FeaturesFile source;
  auto line = std::make_shared<FeaturesLine>();
  line->end = {3.0, 4.0};
  source.features.push_back(line);
  source.features.push_back(std::make_shared<FeaturesBarcode>());
  // The local pointer and the entry in source make two owners. Copying the list adds a third,
  // because it copies pointers and not features.
  const long before = line.use_count();

  FeaturesFile copy = source;
  EXPECT_EQ(line.use_count(), before + 1);
  ASSERT_EQ(copy.features.size(), 2u);
  EXPECT_EQ(copy.features[0].get(), source.features[0].get());

  // A change through one list shows in the other: the object is one.
  static_cast<FeaturesLine&>(*copy.features[0]).end.x = 7.0;
  EXPECT_EQ(line->end.x, 7.0);

  // Clearing the copy gives up only its own references: the count falls from 3 to 2 and the line
  // lives on in source.
  copy.features.clear();
  EXPECT_EQ(line.use_count(), before);
}

// The changes below reach into nested vectors of the copy. If any level were shared, as features
// are in a feature list, the original would change with it.
TEST(OdbImportRecords, ValueRecordsCopyDeeply) {
  EdaFootprint footprint;
  footprint.name = QStringLiteral("RES0603");
  footprint.attributes = {QStringLiteral("0=1")};
  footprint.id = 3;
  FeaturesSurface outline;
  outline.contours = {{SurfaceContourPoint{5, 0, {0.0, 0.0}, true}}};
  footprint.outlines.push_back(outline);
  EdaPin pin;
  pin.name = QStringLiteral("1");
  pin.outlines.push_back(outline);
  footprint.pins.push_back(pin);

  EdaFootprint copy = footprint;
  copy.pins[0].trailing = -7;
  copy.outlines[0].contours[0][0].kind = 1;
  copy.attributes[0] = QStringLiteral("0=2");

  EXPECT_EQ(footprint.pins[0].trailing, INT_MAX);
  EXPECT_EQ(footprint.outlines[0].contours[0][0].kind, 0);
  EXPECT_EQ(footprint.attributes[0], QStringLiteral("0=1"));
  EXPECT_EQ(copy.id, 3);
  EXPECT_EQ(copy.outlines[0].type, FeatureKind::Surface);

  // Assigned through the base, a record keeps its own class's fields.
  std::unique_ptr<Attributes_ID> held = std::make_unique<EdaFootprint>(copy);
  // A dynamic_cast to a reference throws when the object is of another class, so this checks the
  // class as well as the name.
  EXPECT_EQ(dynamic_cast<EdaFootprint&>(*held).name, QStringLiteral("RES0603"));
}

struct NameCase {
  const char* a;
  const char* b;
  bool equal;
  bool a_less;
};

TEST(OdbImportRecords, SymbolNamesCompareIgnoringCase) {
  // "abc" against "ABD" shows the effect: by character code 'a' (97) comes after 'A' (65), but
  // ignoring case the third letter decides and "abc" is less. A name that is the beginning of
  // another, such as "r10" of "r100", sorts first.
  const NameCase cases[] = {
      {"R10", "r10", true, false},
      {"rect20x10", "RECT20X10", true, false},
      {"r10", "r100", false, true},
      {"abc", "ABD", false, true},
      {"oval", "Oval", true, false},
      {"", "", true, false},
      {"\xc3\xa4", "\xc3\x84", true, false},  // a-umlaut upper-cases too
      {"s", "\xc3\x9f", false, true},
  };
  const CaseInsensitiveNameLess less;
  for (const auto& c : cases) {
    // Two rows hold characters of two bytes in UTF-8, which a Latin-1 conversion would split into
    // two characters each.
    const QString a = QString::fromUtf8(c.a);
    const QString b = QString::fromUtf8(c.b);
    SCOPED_TRACE(c.a + std::string(" / ") + c.b);
    EXPECT_EQ(names_equal_ignoring_case(a, b), c.equal);
    EXPECT_EQ(less(a, b), c.a_less);
    if (c.equal) {
      // Equal names must be less in neither direction. Otherwise a map ordered by this functor
      // would keep two entries for names that the equality function calls the same.
      EXPECT_FALSE(less(b, a));
    }
  }
}

TEST(OdbImportRecords, UserSymbolMapKeepsTheFirstOfTwoNamesDifferingInCase) {
  UserSymbolMap symbols;
  FeaturesFile first;
  first.file = QStringLiteral("/symbols/R10/features");
  FeaturesFile second;
  second.file = QStringLiteral("/symbols/r10/features");
  EXPECT_TRUE(symbols.emplace(QStringLiteral("R10"), first).second);
  EXPECT_FALSE(symbols.emplace(QStringLiteral("r10"), second).second);
  ASSERT_EQ(symbols.size(), 1u);
  // The key keeps the spelling that was inserted first, and a search with the other spelling finds
  // the same entry.
  EXPECT_EQ(symbols.begin()->first, QStringLiteral("R10"));
  EXPECT_EQ(symbols.find(QStringLiteral("r10"))->second.file, first.file);
}

}  // namespace
}  // namespace quorlitex

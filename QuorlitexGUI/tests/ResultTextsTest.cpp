// Texts and icons of computed paths: icon tables, requirement texts, path descriptions and the
// persistent context menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "electrics/src/Requirements/Requirement.h"

namespace quorlitex {
namespace {

using QuorlitexCore::PathRequirement;
using QuorlitexCore::PathResult;

// The default locale for one test.
struct EnglishLocale {
  // Initialised before the constructor body runs, so it holds the default locale that was in force
  // before the change to English.
  QLocale previous;
  EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // The destructor also runs when a test leaves early after a failed ASSERT, so the changed locale
  // does not leak into other tests.
  ~EnglishLocale() { QLocale::setDefault(previous); }
};

TEST(ResultTextsTest, NumberFormats) {
  EnglishLocale english;
  struct Case {
    double value;
    unsigned flags;
    const char* text;
  };
  // Flag 2 cuts off after three decimals where flag 0 rounds: 2.0006 becomes 2.001, but 2.0009
  // with flag 2 stays 2.000. Flag 1 adds the unit. The huge value ends at 2147483.647, the largest
  // signed 32-bit number counted in thousandths.
  const Case cases[] = {{2.0004, 0, "2.000"},   {2.0006, 0, "2.001"},     {2.0009, 2, "2.000"},
                        {1.2345, 0, "1.235"},   {1.2345, 2, "1.234"},     {0.005, 0, "0.005"},
                        {0, 1, "0.000 mm"},     {12.345, 2, "12.345"},    {0.0005, 2, "0.000"},
                        {1e300, 2, "2147483.647"}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.flags), QString(c.text)) << c.value;
  // The fixed variant cuts off too: 0.6667 gives 0.666 and not 0.667.
  EXPECT_EQ(FormatNumberFixed(0.6667, kFormatWithUnit), QString("0.666 mm"));
  // The formatter follows the default locale at the time of the call, hence the decimal comma. The
  // guard above also undoes this second change.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatNumber(4.0), QString("4,000"));
}

TEST(ResultTextsTest, IconTables) {
  // The codes are sums of bits: 4 selects the uncomputed variant and 512 the tagged one, so 517 =
  // 512 + 4 + 1 is the tagged, uncomputed major icon. Codes that fit no entry, such as 3 and -1,
  // fall back to the plain uncomputed icon.
  const std::pair<int, const char*> names[] = {
      {1, "violation_major"},          {2, "violation_minor"},
      {5, "violation_major_uncomputed"}, {6, "violation_minor_uncomputed"},
      {8, "violation_galop"},          {12, "violation_galop_uncomputed"},
      {16, "violation_ok"},            {20, "violation_ok_uncomputed"},
      {32, "violation_no_requirements"}, {36, "violation_no_requirements_uncomputed"},
      {513, "violation_tagmajor"},     {514, "violation_tagminor"},
      {517, "violation_tagmajor_uncomputed"}, {518, "violation_tagminor_uncomputed"},
      {520, "violation_taggalop"},     {524, "violation_taggalop_uncomputed"},
      {528, "violation_tagok"},        {532, "violation_tagok_uncomputed"},
      {0, "violation_uncomputed"},     {3, "violation_uncomputed"},
      {-1, "violation_uncomputed"}};
  const auto resources = make_qt_resources();
  for (const auto& [code, name] : names) {
    EXPECT_EQ(violation_icon_name(code), QString(name)) << code;
    EXPECT_EQ(get_violation_icon(*resources, code).cacheKey(), resources->icon(name).cacheKey()) << code;
    // Being a different object from the "empty" icon shows that the name has an entry of its own
    // in the resources.
    EXPECT_NE(&resources->icon(name), &resources->icon("empty")) << name;
  }
  // Flags of the paths table to icon codes.
  const std::pair<int, int> codes[] = {{128 | 1, 1}, {128 | 2, 513}, {8 | 256, 8},  {256 | 16, 528},
                                       {1 | 4, 1},   {16 | 4 | 64, 16}, {2 | 32, 2}};
  // A user tag changes the icon only if it differs from the computed state: 128 on a minor
  // violation (2) gives 513, but on a major one (1) it stays 1. The bits 4, 32 and 64 in these
  // inputs do not reach the code.
  for (const auto& [flags, code] : codes) EXPECT_EQ(violation_icon_code(flags), code) << flags;

  const std::pair<int, const char*> tags[] = {
      {64, "hint_set_tagunknown"}, {256, "hint_set_tagok"}, {128, "hint_set_tagmajor"}, {0, "empty"}, {7, "empty"}};
  for (const auto& [tag, name] : tags) {
    EXPECT_EQ(user_tag_hint_icon_name(tag), QString(name));
    // Comparing addresses checks that the function hands out the icon held by the resources, not a
    // copy. Unknown tags such as 7 get the "empty" icon.
    EXPECT_EQ(&get_user_tag_hint_icon(*resources, tag), &resources->icon(name));
  }
}

// Fills just the details that the requirement texts depend on. Without a CTI the path has no
// material data of its own, and the context's group is used.
PathResult path_of(QuorlitexCore::PathContext kind, int context, std::optional<int> cti = std::nullopt) {
  PathResult p;
  p.details.context = kind;
  p.details.value = context;
  p.details.optional_value = cti;
  return p;
}

TEST(ResultTextsTest, RequirementTexts) {
  EnglishLocale english;
  const KestElectrics::AltitudeCorrection altitude(L"Altitude", {{0, 1.0}, {3000, 1.29}});
  const auto name = [](KestElectrics::ContextUid uid) { return uid == 7 ? QString("PCB Rules") : QString("Unknown"); };
  // This lookup answers IIIa for every context, so another group in a text must come from the path
  // itself.
  const auto group = [](KestElectrics::ContextUid) { return KestElectrics::IIIa; };
  struct Case {
    const char* what;
    PathResult path;
    PathRequirement requirement;
    const char* text;
    const char* basis;
  };
  std::vector<Case> cases;
  {
    PathRequirement r;
    r.value = 2.0;
    r.tolerance = {KestElectrics::ViolationTolerance::Absolute, 0.1};
    // Row 1 is the entry for 3000 with the factor 1.29, so the text shows 2.0 * 1.29 = 2.580. The
    // groove width set below does not appear, because the path is a clearance.
    r.altitude_row = 1;
    r.altitude_correction = &altitude;
    r.voltage_value = 400.0;
    r.permanent_voltage_factor = 1.6;
    r.groove_width = 0.6667;
    cases.push_back({"clearance from a standard table", path_of(QuorlitexCore::kPathClearance, 1), r,
                     "2.580 mm (+0.100 mm)", "Perm. Factor: 1.6, Voltage Diff.: 400 V, Alt. Factor: 1.29"});
  }
  {
    PathRequirement r;
    r.value = 5.0;
    // The relative tolerance is a percentage: 10 % of 5.0 is shown as +0.500 mm. The path's own
    // CTI of 400 gives group II instead of the context's IIIa, and 1500 V is written as 1.5 kV.
    r.tolerance = {KestElectrics::ViolationTolerance::Relative, 10.0};
    r.groove_width = 0.6667;
    r.voltage_value = 1500.0;
    cases.push_back({"creepage with its own CTI, relative tolerance and groove",
                     path_of(QuorlitexCore::kPathCreepage, 1, 400), r, "5.000 mm (+0.500 mm), 0.666 mm Groove Width",
                     "Material Group II, Voltage Diff.: 1.5 kV"});
  }
  {
    PathRequirement r;
    r.value = 1.0;
    r.individual = true;
    r.voltage_value = 100.0;
    // A negative tolerance adds no bracket to the text. The same requirement serves all four cases
    // in this block, so their different basis texts come from the path alone.
    r.tolerance = {KestElectrics::ViolationTolerance::Absolute, -1.0};
    cases.push_back({"individual creepage rule: the context's group", path_of(QuorlitexCore::kPathCreepage, 1), r,
                     "1.000 mm", "Custom Parameters: Material Group IIIa"});
    cases.push_back({"individual clearance rule", path_of(QuorlitexCore::kPathClearance, 1), r, "1.000 mm",
                     "Custom Parameters"});
    // For the ECAD kinds the basis is the name of the context, found through the uid in the path;
    // uid 7 is the one the lookup knows.
    cases.push_back({"ECAD outer path", path_of(QuorlitexCore::kPathOuter, 7), r, "1.000 mm", "PCB Rules"});
    cases.push_back({"ECAD path of an unknown context", path_of(QuorlitexCore::kPathInner, 9), r, "1.000 mm",
                     "Unknown"});
  }
  for (const Case& c : cases) {
    // Adds the case's description to a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.what);
    const auto [text, basis] = format_requirement_texts(c.path, c.requirement, name, group);
    EXPECT_EQ(text, QString(c.text));
    EXPECT_EQ(basis, QString(c.basis));
  }
}

TEST(ResultTextsTest, PathDescriptionListsEachPointOnce) {
  EnglishLocale english;
  PathResult p;
  p.path_id = 0;
  p.first_entity = 0;
  p.second_entity = 1;
  p.path.length = 2.0;
  // The third segment has no length and adds no point. The fourth starts above the end of the one
  // before it, so its start is listed as well. Eight end points therefore give five lines.
  p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {1, 0, 0}), KestElectrics::PathSegment({1, 0, 0}, {1, 1, 0}),
                     KestElectrics::PathSegment({1, 1, 0}, {1, 1, 0}),
                     KestElectrics::PathSegment({1, 1, 0.5}, {1, 1, 1.25})};
  const QString text = format_path_description(p, [](const KestElectrics::ElectricEntityId& id) {
    return id == 0 ? QString("A") : QString("B");
  });
  const QString id = QString::fromStdString(QuorlitexCore::format_path_id(0));
  EXPECT_EQ(text, "[" + id + "]\nA to B\n2.000 mm\n(0\t0\t0)\n(1\t0\t0)\n(1\t1\t0)\n(1\t1\t0.5)\n(1\t1\t1.25)\n");
  // Coordinates have at most six significant digits, with an exponent for very small and very
  // large values.
  EXPECT_EQ(format_point({1.5, -2e-7, 1234567.0}), QString("1.5\t-2E-07\t1.23457E+06"));
}

TEST(ResultTextsTest, PersistentMenuKeepsItselfOpen) {
  QMenu menu;
  QAction* check = menu.addAction("Check");
  check->setCheckable(true);
  QMenu* sub = menu.addMenu("More");
  PersistentContextMenuEventFilter filter(&menu);
  menu.installEventFilter(&filter);
  // popup() returns at once, whereas exec() would wait for the menu to close and block the test.
  menu.popup(QPoint(100, 100));
  ASSERT_TRUE(menu.isVisible());

  const auto release_on = [&](QAction* action) {
    // The action is made active first, and the release is then sent to the centre of its entry, as
    // if the mouse were over it.
    menu.setActiveAction(action);
    const QPoint at = menu.actionGeometry(action).center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, menu.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    return QApplication::sendEvent(&menu, &release);
  };
  EXPECT_TRUE(release_on(check));
  // The entry was triggered while the menu stayed open; a plain QMenu would have closed on this
  // release.
  EXPECT_TRUE(check->isChecked());
  EXPECT_TRUE(menu.isVisible());
  EXPECT_TRUE(release_on(check));
  EXPECT_FALSE(check->isChecked());
  // A sub-menu's entry is not triggered by the filter.
  QEvent other(QEvent::MouseButtonRelease);
  menu.setActiveAction(sub->menuAction());
  // Returning false passes the event on, so the menu itself deals with the release on the sub-menu
  // entry.
  EXPECT_FALSE(filter.eventFilter(&menu, &other));
  menu.close();
}

}  // namespace
}  // namespace quorlitex

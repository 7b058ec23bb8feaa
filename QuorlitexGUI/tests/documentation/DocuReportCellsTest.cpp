// Picture cells of report tables through the layout file, and the report's vocabulary:
// violation indicators, tag icons, required distances and requirement texts, value formats,
// voltage kinds and the fold tag.
#include <gtest/gtest.h>

#include <QLocale>

#include <sstream>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuStream.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {
namespace {

// The default locale for one test.
struct LocaleScope {
  // A default-constructed QLocale copies the current default, and members are initialised before
  // the constructor body runs, so this holds the old locale by the time the body replaces it.
  QLocale saved;
  explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  // The destructor also runs when a fatal assertion leaves the test early, so a changed decimal
  // separator cannot leak into later tests.
  ~LocaleScope() { QLocale::setDefault(saved); }
};

// Sends the chapters through the layout format in memory: write_chapters fills a string stream and
// read_chapters builds a separate list from its bytes. The checks on the read are non-fatal, so
// the caller gets whatever was read even when they fail.
DocuChapterList read_back(const DocuChapterList& chapters) {
  std::ostringstream out(std::ios::binary);
  write_chapters(out, &chapters);
  std::istringstream in(out.str(), std::ios::binary);
  DocuChapterList back;
  bool present = false;
  EXPECT_TRUE(read_chapters(in, back, present, nullptr));
  EXPECT_TRUE(present);
  return back;
}

// Checks the two picture cells in three steps: the values after construction, the values of the
// cells make_docu_cell creates, and a round trip through read_back with fields changed from those
// starting values.
TEST(DocuPictureCells, ConstructorsAndTheLayoutFileKeepTheFields) {
  const DocuTableImage made(35, QStringLiteral("key"), true);
  EXPECT_EQ(made.width(), 35);
  EXPECT_EQ(made.column_span(), -1);
  EXPECT_FALSE(made.foldable());
  EXPECT_FALSE(made.caption_below());
  EXPECT_TRUE(made.images().isEmpty());
  EXPECT_TRUE(made.read_only());

  // The reader's cell before any data: width 100, one column, no pictures.
  const std::unique_ptr<DocuTableElement> empty = make_docu_cell(51);
  ASSERT_NE(empty, nullptr);
  // The cast is unchecked, so it relies on 51 standing for DocuTableImage in make_docu_cell, as 59
  // does for DocuTableVImages below.
  const auto& reader_cell = static_cast<const DocuTableImage&>(*empty);
  EXPECT_EQ(reader_cell.width(), 100);
  EXPECT_EQ(reader_cell.column_span(), -1);
  EXPECT_TRUE(reader_cell.images().isEmpty());
  EXPECT_TRUE(reader_cell.key().isEmpty());
  EXPECT_FALSE(reader_cell.read_only());
  const DocuTableVImages vertical(35);
  EXPECT_EQ(vertical.total_width(), 35);
  EXPECT_EQ(vertical.column_span(), -1);
  EXPECT_TRUE(vertical.key().isEmpty());
  EXPECT_EQ(static_cast<const DocuTableVImages&>(*make_docu_cell(59)).total_width(), 0);

  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("C")));
  // append takes the table over and returns a pointer to it, which keeps it reachable for the
  // add_row calls below while the chapter owns it.
  auto* table = static_cast<DocuTable*>(
      chapters[0]->append(std::make_unique<DocuTable>(3, QStringLiteral("T"), DocuRole::None)));
  auto row = std::make_unique<DocuTableImage>(-1, QString(), false);
  row->images() << QStringLiteral("images/a.png") << QStringLiteral("images/b.png") << QStringLiteral("images/c.png");
  row->set_column_span(3);
  row->set_foldable(true);
  row->set_caption(QStringLiteral("Views"));
  row->set_caption_below(true);
  row->set_width(60);
  auto stack = std::make_unique<DocuTableVImages>(35);
  stack->add_image(QStringLiteral("layout/indicator_ok.png"), QStringLiteral("> 0 m (3 mm)"), 4);
  // The empty caption in the middle matters: images, captions and widths are parallel lists, and
  // dropping an empty entry would pair the last caption with this picture.
  stack->add_image(QStringLiteral("layout/indicator_minor.png"), QString(), 5);
  stack->add_image(QStringLiteral("layout/indicator_major.png"), QStringLiteral("> 2000 m (3.6 mm)"), 6);
  table->add_row(std::move(row));
  table->add_row(std::move(stack));

  const DocuChapterList back = read_back(chapters);
  const auto& t = static_cast<const DocuTable&>(*back[0]->children()[0]);
  // Fatal, since both rows are indexed below. Each was added as a single cell, hence column 0 in
  // both.
  ASSERT_EQ(t.rows().size(), 2u);
  const auto& pictures = static_cast<const DocuTableImage&>(*t.rows()[0][0]);
  EXPECT_EQ(pictures.images().size(), 3);
  EXPECT_EQ(pictures.column_span(), 3);
  EXPECT_TRUE(pictures.foldable());
  EXPECT_TRUE(pictures.caption_below());
  EXPECT_EQ(pictures.caption(), QStringLiteral("Views"));
  EXPECT_EQ(pictures.width(), 60);
  const auto& v = static_cast<const DocuTableVImages&>(*t.rows()[1][0]);
  EXPECT_EQ(v.total_width(), 35);
  EXPECT_EQ(v.images(), (QStringList{QStringLiteral("layout/indicator_ok.png"), QStringLiteral("layout/indicator_minor.png"),
                                     QStringLiteral("layout/indicator_major.png")}));
  EXPECT_EQ(v.captions(), (QStringList{QStringLiteral("> 0 m (3 mm)"), QString(), QStringLiteral("> 2000 m (3.6 mm)")}));
  EXPECT_EQ(v.widths(), (std::vector<std::int32_t>{4, 5, 6}));
}

// The rows show how the flags combine. 1 is a major violation, 2 a minor one, 8 a GALOP result, 16
// is OK and 32 not required; 4 adds _uncomputed to the icon and 512 adds _changed, except for not
// required, which ignores 512. So 1 + 4 + 512 = 517 gives indicator_major_changed_uncomputed.
// Without a result flag, as with 0, 4 or 64, the plain uncomputed icon is used.
TEST(DocuIndicators, ViolationIconAndText) {
  struct Case {
    int flags;
    // When false, a minor violation counts as OK: 2 gives indicator_ok instead of indicator_minor,
    // and 8 loses its galop icon as well. Major results are unaffected.
    bool minor_as_violation;
    const char* icon;
    // A changed tag takes precedence over the detail: 8 alone mentions the shortest path, while 8
    // + 512 says that the paths are tagged as Ok. With a result present, 4 changes only the icon,
    // as 20 = 16 + 4 shows.
    const char* text;
  } cases[] = {
      {4, true, "indicator_uncomputed", "No computation available!"},
      {4, false, "indicator_uncomputed", "No computation available!"},
      {0, true, "indicator_uncomputed", "No computation available!"},
      {20, true, "indicator_ok_uncomputed", "No violations found"},
      {1 + 4 + 512, true, "indicator_major_changed_uncomputed", "Violations found! (paths are tagged as Major)"},
      {1 + 4 + 512, false, "indicator_major_changed_uncomputed", "Violations found! (paths are tagged as Major)"},
      {1, false, "indicator_major", "Violations found!"},
      {513, true, "indicator_major_changed", "Violations found! (paths are tagged as Major)"},
      {514, true, "indicator_minor_changed", "Minor violation found! (paths are tagged as Ok)"},
      {2, true, "indicator_minor", "Minor violation found!"},
      {2, false, "indicator_ok", "No violations found"},
      {2 + 512, false, "indicator_ok_changed", "No violations found (paths are tagged as Ok)"},
      {8, true, "indicator_galop", "No violations found (shortest path available)"},
      {8 + 512, true, "indicator_galop_changed", "No violations found (paths are tagged as Ok)"},
      {8, false, "indicator_ok", "No violations found"},
      {32 + 512, true, "indicator_not_required", "No computation required"},
      {32 + 4, true, "indicator_not_required_uncomputed", "No computation required"},
      {16 + 512, true, "indicator_ok_changed", "No violations found (paths are tagged as Ok)"},
      {64, true, "indicator_uncomputed", "No computation available!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flags << (c.minor_as_violation ? " minor as violation" : " minor as ok"));
    const auto [icon, text] = violation_indicator_icon_and_text(c.flags, c.minor_as_violation);
    EXPECT_EQ(icon, QStringLiteral("layout/") + QString::fromLatin1(c.icon) + QStringLiteral(".png"));
    EXPECT_EQ(text, QString::fromLatin1(c.text));
  }
}

// A single path carries its tag in the flags: 256 tags it as OK and 128 as Major. A tag that
// contradicts the result wins and marks the icon as changed, so 1 + 256 gives indicator_ok_changed
// and 16 + 128 gives indicator_major_changed. A tag that agrees leaves the icon alone, as 8 + 256
// shows.
TEST(DocuIndicators, PathAndTagIcons) {
  struct Case {
    int flags;
    bool minor_as_violation;
    const char* icon;
  } paths[] = {
      {1 + 256, true, "indicator_ok_changed"},  // major, tagged OK
      {8 + 256, true, "indicator_galop"},       // GALOP tagged OK keeps its icon
      {8 + 256, false, "indicator_ok"},
      {1, false, "indicator_major"},            // a major violation is never OK
      {16 + 128, true, "indicator_major_changed"},
      {8, true, "indicator_galop"},
      {2, true, "indicator_minor"},
      {2, false, "indicator_ok"},
      {16, true, "indicator_ok"},
      {0, true, "indicator_uncomputed"},
      {64, true, "indicator_uncomputed"},
  };
  for (const Case& c : paths)
    EXPECT_EQ(path_indicator_icon(c.flags, c.minor_as_violation),
              QStringLiteral("layout/") + QString::fromLatin1(c.icon) + QStringLiteral(".png"))
        << c.flags << " " << c.minor_as_violation;
  // Here 64 has an icon of its own, although path_indicator_icon shows it as uncomputed. Two tags
  // at once, 128 + 256, count as no tag, and so does a value without a tag flag such as 16.
  const std::pair<int, const char*> tags[] = {
      {256, "layout/tag_ok.png"}, {128, "layout/tag_major.png"}, {64, "layout/tag_clarification.png"},
      {0, "layout/tag_none.png"}, {128 + 256, "layout/tag_none.png"}, {16, "layout/tag_none.png"}};
  for (const auto& [tag, icon] : tags) EXPECT_EQ(tag_icon(tag), QString::fromLatin1(icon)) << tag;
}

TEST(DocuIndicators, RequiredDistancesAndRequirementTexts) {
  const LocaleScope c_locale(QLocale::c());
  const auto session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  // 5 mm everywhere; creepage of group I 4 mm and of IIIb 6 mm.
  std::vector<KestElectrics::Context> contexts = session->current_domain().configs_const().front().contexts_const();
  // contexts is a copy of the session's list, so these edits leave the session alone. The
  // reference points into that copy, which is the list both functions get below.
  KestElectrics::Context& context = contexts.front();
  context.set_value(KestElectrics::Context::CreepageI, 0, 1, 4.0);
  context.set_value(KestElectrics::Context::CreepageIIIb, 0, 1, 6.0);
  struct Case {
    const char* what;
    QuorlitexCore::PathContext kind;
    std::optional<int> cti;
    AltitudeFactor altitude;
    bool own_context;
    double required;
    const char* text;
  } cases[] = {
      {"clearance", QuorlitexCore::kPathClearance, std::nullopt, {}, true, 5.0, "5 mm"},
      {"clearance at altitude", QuorlitexCore::kPathClearance, std::nullopt, {1.5, true}, true, 7.5, "7.5 mm"},
      {"clearance, factor absent", QuorlitexCore::kPathClearance, std::nullopt, {1.5, false}, true, 5.0, "5 mm"},
      {"creepage CTI 600", QuorlitexCore::kPathCreepage, 600, {1.5, true}, true, 4.0, "4 mm (CTI 600), 1 mm G.W."},
      {"creepage CTI 450", QuorlitexCore::kPathCreepage, 450, {}, true, 5.0, "5 mm (CTI 450), 1 mm G.W."},
      {"creepage without CTI", QuorlitexCore::kPathCreepage, std::nullopt, {}, true, 6.0,
       "6 mm (no CTI available), 1 mm G.W."},
      {"creepage CTI 100", QuorlitexCore::kPathCreepage, 100, {}, true, 6.0, "6 mm (CTI 100), 1 mm G.W."},
      // A standard-table context has no ECAD values.
      {"inner", QuorlitexCore::kPathInner, 600, {}, true, 0.0, "0 mm (Inner)"},
      {"outer", QuorlitexCore::kPathOuter, std::nullopt, {}, true, 0.0, "0 mm (Outer)"},
      {"undefined kind", QuorlitexCore::kPathUndefined, std::nullopt, {}, true, 0.0, "0 mm"},
      {"context not in the configuration", QuorlitexCore::kPathClearance, std::nullopt, {}, false, 0.0, "0 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuorlitexCore::PathResult path;
    path.first_entity = 0;
    path.second_entity = 1;
    path.evaluation_ids = {0, 1};
    path.details.context = c.kind;
    // The value carries the uid of the context the path belongs to. Adding 1000 gives a uid that
    // is not in the list, and the lookup must then end in 0 mm instead of failing.
    path.details.value = c.own_context ? context.uid() : context.uid() + 1000;
    path.details.optional_value = c.cti;
    // The groove width appears as "1 mm G.W." in the creepage texts only. The length of 3 mm
    // appears in none of them, since the text states the requirement and not the measured value.
    path.path.groove_width = 1.0;
    path.path.length = 3.0;
    // The entry only points at path, so path has to stay alive for both calls.
    const QuorlitexCore::EvaluatedPathResult entry{&path, 0};
    EXPECT_DOUBLE_EQ(required_distance(entry, contexts, c.altitude), c.required);
    EXPECT_EQ(requirement_text(entry, contexts, c.altitude), QString::fromLatin1(c.text));
  }
}

TEST(DocuIndicators, ValueFormatsFollowTheDefaultLocale) {
  {
    const LocaleScope c_locale(QLocale::c());
    EXPECT_EQ(format_distance(2.5), QStringLiteral("2.5 mm"));
    // A distance shows up to six digits and drops trailing zeros, while format_length below keeps
    // three decimals.
    EXPECT_EQ(format_distance(1.0 / 3.0), QStringLiteral("0.333333 mm"));
    EXPECT_EQ(format_length(2.5), QStringLiteral("2.500 mm"));
    // The length is cut off and not rounded: 2.9999 rounded to three decimals would be 3.000.
    EXPECT_EQ(format_length(2.9999), QStringLiteral("2.999 mm"));
    EXPECT_EQ(format_altitude(2000), QStringLiteral("2000 m"));
    EXPECT_EQ(format_cti(600), QStringLiteral("600"));
    EXPECT_EQ(format_cti(std::nullopt), QStringLiteral("no CTI available"));
    EXPECT_EQ(format_tolerance(10, true), QStringLiteral("10 %"));
    EXPECT_EQ(format_tolerance(0.25, false), QStringLiteral("0.25 mm"));
  }
  const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(format_distance(2.5), QStringLiteral("2,5 mm"));
  EXPECT_EQ(format_length(2.5), QStringLiteral("2,500 mm"));
  // The point is the German thousands separator, so this is five thousand metres; -400 below has
  // too few digits for one.
  EXPECT_EQ(format_altitude(5000), QStringLiteral("5.000 m"));
  EXPECT_EQ(format_altitude(-400), QStringLiteral("-400 m"));
}

// Raw voltages are hundredths of a volt, so 23000 reads 230 V, and 150000 is shown as 1.5 kV. The
// order is minimum, rated, maximum; an unset limit is left out, and equal values are shown once,
// as the row with 23000 twice shows.
TEST(DocuIndicators, VoltagesKindsAndFoldTag) {
  const LocaleScope c_locale(QLocale::c());
  struct Case {
    int min_raw, max_raw;  // -1: unset
    const char* text;
  } cases[] = {{-1, -1, "230 V"},
               {23000, 23000, "230 V"},
               {10000, -1, "100 V / 230 V"},
               {10000, 100000, "100 V / 230 V / 1 kV"},
               {-1, 150000, "230 V / 1.5 kV"}};
  for (const Case& c : cases) {
    // A new net per case, since the limits of one row would otherwise stay set for the next.
    KestElectrics::ElectricNet net({});
    net.set_rated_voltage_raw(23000);
    if (c.min_raw >= 0) net.set_min_voltage_raw(c.min_raw);
    if (c.max_raw >= 0) net.set_max_voltage_raw(c.max_raw);
    EXPECT_EQ(format_entity_voltages(net), QString::fromLatin1(c.text)) << c.text;
  }

  // Adding 4 turns 3 into 7 and 2 into 6, and so changes the kind. Alone it gives the same kind as
  // 0, so both rows expect Potential-free.
  struct Kind {
    std::uint8_t flag;
    VoltageKind kind;
    const char* icon;
    const char* caption;
  } kinds[] = {{3, VoltageKind::Potential, "layout/voltage_potential.png", "Potential"},
               {7, VoltageKind::PotentialFloating, "layout/voltage_potential_floating.png", "Potential-Floating"},
               {2, VoltageKind::Grounded, "layout/voltage_grounded.png", "Grounded"},
               {6, VoltageKind::Touchable, "layout/voltage_touchable.png", "Touchable Potential-free"},
               {4, VoltageKind::PotentialFree, "layout/voltage_potentialfree.png", "Potential-free"},
               {0, VoltageKind::PotentialFree, "layout/voltage_potentialfree.png", "Potential-free"}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.caption);
    EXPECT_EQ(voltage_kind_of(k.flag), k.kind);
    const std::unique_ptr<DocuTableImage> cell = make_voltage_kind_cell(k.kind);
    EXPECT_EQ(cell->width(), 8);
    EXPECT_EQ(cell->images(), QStringList{QString::fromLatin1(k.icon)});
    EXPECT_EQ(cell->caption(), QString::fromLatin1(k.caption));
    EXPECT_TRUE(cell->key().isEmpty());
    EXPECT_FALSE(cell->read_only());
  }

  const std::unique_ptr<DocuTableString> fold = make_fold_tag_cell();
  EXPECT_EQ(fold->text(), QStringLiteral("HTML_Foldable_Tag"));
  // The tag is recognised by an exact match: other case, a trailing space or an empty text makes
  // it ordinary content.
  EXPECT_TRUE(is_fold_tag(fold->text()));
  EXPECT_FALSE(is_fold_tag(QStringLiteral("html_foldable_tag")));
  EXPECT_FALSE(is_fold_tag(QStringLiteral("HTML_Foldable_Tag ")));
  EXPECT_FALSE(is_fold_tag(QString()));

  const std::unique_ptr<DocuGroup> group = make_named_group(nullptr, QStringLiteral("Box A"));
  EXPECT_EQ(group->name(), QStringLiteral("Box A"));
  EXPECT_EQ(group->role(), DocuRole::None);
}

// Without results both calls give 4, the flag that ViolationIconAndText above shows as uncomputed.
TEST(DocuIndicators, NetPairFlagsOfTheTwoBoxesWithoutResults) {
  const auto session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  // A copy, so choosing target 1 does not change the session's own selection.
  QuorlitexCore::WorkflowSelection selection = session->m_session_view.get_workflow_selection();
  selection.target = 1;
  const QuorlitexCore::OptionsAccess options;
  // Required, never computed.
  EXPECT_EQ(net_pair_indicator_flags(*session, options, selection, 0), 4);
  EXPECT_EQ(net_pair_indicator_flags(*session, options, selection, 1), 4);
}

}  // namespace
}  // namespace quorlitex

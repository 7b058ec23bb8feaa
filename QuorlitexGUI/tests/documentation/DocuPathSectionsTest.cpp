// The detailed report's net-pair sections: which pairs are written and in which order, the
// pair's summary table with its requirement rows, entity and result cells.
#include <gtest/gtest.h>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathSections.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"

namespace quorlitex {
namespace {

using KestElectrics::Context;
using QuorlitexCore::kPathClearance;
using QuorlitexCore::kPathCreepage;
using QuorlitexCoreTest::stored_path;

// Checks how pair requirements, cells, summary tables and path sections are built for the report
// from a small set of nets. The tests climb from the smallest piece to the whole:
// collect_pair_requirements gives label and value entries, make_net_pair_summary_table turns such
// entries into rows, and build_path_sections wraps one table per pair in a named group with the
// path sections behind it. The loops over cases build a new ReportBuilderFixture each time, so
// contexts, comments and paths set for one case cannot leak into the next. Fixture settings and
// paths must be in place before the builder is called, because the result is compared right after
// it.
QStringList labels_of(const std::vector<RequirementEntry>& entries) {
  QStringList out;
  for (const RequirementEntry& e : entries) out << e.label;
  return out;
}

QStringList child_names(const DocuGroup& group) {
  QStringList out;
  for (const auto& child : group.children()) {
    auto* section = dynamic_cast<const DocuGroup*>(child.get());
    // A child that is not a DocuGroup is listed as "<table>" without a check of its real class.
    // The expected lists therefore pin the position of such a child and the names of the sections
    // around it, not its type.
    out << (section ? section->name() : QStringLiteral("<table>"));
  }
  return out;
}

// The number of insulation groups decides the creepage labels: none or one gives a plain
// "Creepage:", two give one labelled row each. Without a group the creepage row stays, with 0.0.
// ECAD rows belong between groove width and clearance.
TEST(DocuPathSections, RequirementRows) {
  struct Case {
    const char* what;
    std::set<KestElectrics::CtiClass> groups;
    bool ecad;                // an ECAD context "Board" with source 0 and target 1
    bool ecad_reversed;       // ... with source 1 and target 0 instead
    QStringList labels;
    std::vector<double> values;
  } cases[] = {
      {"no group", {}, false, false,
       {QStringLiteral("Creepage:"), QStringLiteral("Groove Width:"), QStringLiteral("Clearance:")}, {0.0, 1.0, 2.0}},
      {"group II alone", {KestElectrics::II}, false, false,
       {QStringLiteral("Creepage:"), QStringLiteral("Groove Width:"), QStringLiteral("Clearance:")}, {2.2, 1.0, 2.0}},
      {"I and IIIa", {KestElectrics::IIIa, KestElectrics::I}, false, false,
       {QStringLiteral("Creepage I:"), QStringLiteral("Creepage IIIa:"), QStringLiteral("Groove Width:"),
        QStringLiteral("Clearance:")},
       {2.1, 2.3, 1.0, 2.0}},
      {"I and II with a matching ECAD context", {KestElectrics::I, KestElectrics::II}, true, false,
       {QStringLiteral("Creepage I:"), QStringLiteral("Creepage II:"), QStringLiteral("Groove Width:"),
        QStringLiteral("Inner for Board:"), QStringLiteral("Outer for Board:"), QStringLiteral("Clearance:")},
       {2.1, 2.2, 1.0, 0.3, 0.4, 2.0}},
      {"an ECAD context without the pair's source", {KestElectrics::I, KestElectrics::II}, false, true,
       {QStringLiteral("Creepage I:"), QStringLiteral("Creepage II:"), QStringLiteral("Groove Width:"),
        QStringLiteral("Clearance:")},
       {2.1, 2.2, 1.0, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBuilderFixture f;
    f.context().set_cti_classes(c.groups);
    // Gives each creepage index its own value, so a row that reads the wrong index shows up: index
    // 3 gives 2.1 (group I), 4 gives 2.2 (II), 5 gives 2.3 (IIIa). Index 6 gets 2.4, which no case
    // expects.
    for (int index = 3; index <= 6; ++index) f.context().set_value(index, 0, 1, 2.0 + 0.1 * (index - 2));
    if (c.ecad || c.ecad_reversed) {
      Context ecad(L"Board", Context::Ecad);
      ecad.set_entities(f.refs({c.ecad ? 0 : 1}), f.refs({c.ecad ? 1 : 0}));
      // The inner and outer values are stored for 0 to 1 in the reversed case too. The missing
      // ECAD rows there must come from the swapped source and target lists, not from missing
      // values.
      ecad.set_value(Context::EcadInner, 0, 1, 0.3);
      ecad.set_value(Context::EcadOuter, 0, 1, 0.4);
      f.config->add_context(std::move(ecad));
    }
    const std::vector<RequirementEntry> entries =
        collect_pair_requirements(0, 1, f.context(), f.config->contexts_const());
    EXPECT_EQ(labels_of(entries), c.labels);
    // Stops the test on a length mismatch, because the loop below indexes c.values by the position
    // in entries.
    ASSERT_EQ(entries.size(), c.values.size());
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_DOUBLE_EQ(entries[i].value, c.values[i]) << i;
  }
}

TEST(DocuPathSections, EntityAndResultCells) {
  // The expected texts contain "1.5" with a decimal point, so the locale is fixed for the whole
  // test instead of being taken from the machine.
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    std::uint8_t flag;
    bool include_voltage;
    const char* icon;
    const char* caption;
  } cases[] = {
      {2, true, "layout/voltage_grounded.png", "N0 (1.5 kV)"},
      {2, false, "layout/voltage_grounded.png", "N0"},
      {4, true, "layout/voltage_potentialfree.png", "N0"},
      {3, true, "layout/voltage_potential.png", "N0 (1.5 kV)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ReportBuilderFixture f;
    KestElectrics::ElectricNet& net = f.domain->electric_nets().nets()[0];
    net.set_type_flag(c.flag);
    // 150000 must be shown as 1.5 kV, which is 1500 V, so one raw unit is a hundredth of a volt.
    // The voltage is set in each case, also for flag 4, where the caption has to leave it out even
    // though include_voltage is true.
    net.set_rated_voltage_raw(150000);
    const auto cell = make_entity_cell(net, c.include_voltage);
    EXPECT_EQ(cell->width(), 8);
    EXPECT_EQ(cell->images(), QStringList{QString::fromLatin1(c.icon)});
    EXPECT_EQ(cell->caption(), QString::fromLatin1(c.caption));
  }
  const auto result = make_result_cell(1, true);
  EXPECT_EQ(result->width(), 4);
  EXPECT_EQ(result->images(), QStringList{QStringLiteral("layout/indicator_major.png")});
  EXPECT_EQ(result->caption(), QStringLiteral("Violations found!"));
}

// The comment row needs both the option and a stored comment; if either is missing, the row is
// left out rather than written empty.
TEST(DocuPathSections, SummaryTableRows) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    bool include_comments;
    bool stored_comment;
    bool has_comment_row;
  } cases[] = {
      {"comment shown", true, true, true},
      {"comments off", false, true, false},
      {"no stored comment", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBuilderFixture f;
    // Two groups give two creepage rows, so the table has eight rows, or nine with a comment.
    f.context().set_cti_classes({KestElectrics::I, KestElectrics::II});
    if (c.stored_comment) f.context().set_comment(0, 1, L"checked by lab");
    PathSectionOptions o;
    o.include_comments = c.include_comments;
    const auto table =
        make_net_pair_summary_table(o, f.entity(0), f.entity(1), f.context(), f.config->contexts_const(), 4, 1);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_FALSE(table->use_header());
    QStringList labels;
    for (const DocuTableRow& row : table->rows()) {
      // Must hold before the cells are indexed. The casts to DocuTableString here and below are
      // unchecked and rely on these columns holding text cells.
      ASSERT_EQ(row.size(), 2u);
      labels << static_cast<const DocuTableString&>(*row[0]).text();
    }
    QStringList expected{QStringLiteral("Source:"), QStringLiteral("Target:")};
    if (c.has_comment_row) expected << QStringLiteral("Comment:");
    expected << QStringLiteral("Creepage I:") << QStringLiteral("Creepage II:") << QStringLiteral("Groove Width:")
             << QStringLiteral("Clearance:") << QStringLiteral("Creepage Result:") << QStringLiteral("Clearance Result:");
    EXPECT_EQ(labels, expected);
    // Counted from the end because the comment row shifts the rows above: clearance is followed by
    // the two result rows, so it is row 6 of nine with a comment and row 5 of eight without.
    const std::size_t clearance_row = table->rows().size() - 3;
    EXPECT_EQ(static_cast<const DocuTableString&>(*table->rows()[clearance_row][1]).text(), QStringLiteral("2 mm"));
    if (c.has_comment_row) {
      EXPECT_EQ(static_cast<const DocuTableString&>(*table->rows()[2][1]).text(), QStringLiteral("checked by lab"));
    }
  }
}

// A pair is written for a path that passes the filter, or through the two include options when it
// has none. Within a pair the summary table comes first, then a section for each kind of path
// present. In the creepage before clearance case the clearance path is added first, so the
// expected order cannot come from the order of storage.
TEST(DocuPathSections, PairsWrittenAndTheirSections) {
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, double, QuorlitexCore::PathContext, int>> paths;  // ..., user tag
    bool without_violation, uncomputed, exclude_ok;
    QStringList pairs;
    QStringList first_pair_children;
  } cases[] = {
      {"no paths: nothing", {}, false, false, false, {}, {}},
      // 0 and 1 are required in both families and never computed; the pairs with 2 are not
      // required for creepage.
      {"without violation, uncomputed left out", {}, true, false, false,
       {QStringLiteral("N0 to N2"), QStringLiteral("N1 to N2")}, {QStringLiteral("<table>")}},
      {"every pair once, never a net with itself", {}, true, true, false,
       {QStringLiteral("N0 to N1"), QStringLiteral("N0 to N2"), QStringLiteral("N1 to N2")},
       {QStringLiteral("<table>")}},
      {"clearance only", {{0, 1, 1.5, kPathClearance, 0}}, false, false, false, {QStringLiteral("N0 to N1")},
       {QStringLiteral("<table>"), QStringLiteral("Clearance")}},
      {"creepage before clearance",
       {{0, 1, 1.5, kPathClearance, 0}, {0, 1, 1.0, kPathCreepage, 0}}, false, false, false,
       {QStringLiteral("N0 to N1")},
       {QStringLiteral("<table>"), QStringLiteral("Creepage"), QStringLiteral("Clearance")}},
      {"only OK-tagged paths, excluded: no pair", {{0, 1, 1.5, kPathClearance, 256}}, false, false, true, {}, {}},
      {"OK-tagged paths kept", {{0, 1, 1.5, kPathClearance, 256}}, false, false, false, {QStringLiteral("N0 to N1")},
       {QStringLiteral("<table>"), QStringLiteral("Clearance")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBuilderFixture f;
    for (const auto& [a, b, length, kind, tag] : c.paths) {
      QuorlitexCore::PathResult& p =
          f.add(stored_path(a, b, length, kind, f.context_uid, kind == kPathClearance ? QuorlitexCoreTest::kInf : 1.0));
      // Tag 256 marks a path as OK. With exclude_ok_tagged_paths set, a pair whose single path has
      // this tag disappears altogether instead of staying with an empty section.
      p.user_tag = tag;
    }
    PathSectionOptions o;
    o.name = L"Creepage and Clearance Paths";
    o.include_pairs_without_violation = c.without_violation;
    // Extends the option above it: with no paths stored, that one alone gives N0 to N2 and N1 to
    // N2, while N0 to N1, required but not computed, needs this one as well.
    o.include_uncomputed_pairs = c.uncomputed;
    o.exclude_ok_tagged_paths = c.exclude_ok;
    const std::unique_ptr<DocuGroup> group =
        build_path_sections(*f.generator, o, *f.session, f.options,
                            f.selection(QuorlitexCore::NetGroupMode::AsDefined), &f.context(), nullptr);
    EXPECT_EQ(group->name(), QStringLiteral("Creepage and Clearance Paths"));
    EXPECT_EQ(child_names(*group), c.pairs);
    // The name comparison above does not stop the test on failure, so child 0 is read only if a
    // pair was expected and one was really written.
    if (!c.pairs.isEmpty() && !group->children().empty()) {
      EXPECT_EQ(child_names(static_cast<const DocuGroup&>(*group->children()[0])), c.first_pair_children);
    }
  }
}

TEST(DocuPathSections, WithoutAStandardTableContextTheGroupStaysEmpty) {
  ReportBuilderFixture f;
  // With a clearance path stored for 0 to 1, the empty groups below result from the missing
  // context or selection and not from a lack of paths.
  f.add(stored_path(0, 1, 1.5, kPathClearance, f.context_uid));
  PathSectionOptions o;
  o.name = L"Paths";
  const auto no_context = build_path_sections(*f.generator, o, *f.session, f.options,
                                              f.selection(QuorlitexCore::NetGroupMode::AsDefined), nullptr, nullptr);
  // The builder still has to return a group here, since it is dereferenced: a missing context
  // means no children, not a null result.
  EXPECT_TRUE(no_context->children().empty());
  const auto no_config =
      build_path_sections(*f.generator, o, *f.session, f.options, QuorlitexCore::WorkflowSelection{}, &f.context(), nullptr);
  EXPECT_TRUE(no_config->children().empty());
}

}  // namespace
}  // namespace quorlitex

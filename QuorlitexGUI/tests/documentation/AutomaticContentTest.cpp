// The automatic content of the report's elements with a role: which sections each role adds
// and their tables, the option children of older layouts, the abstract and the table of
// contents, and the sections left out with a logged line.
#include <gtest/gtest.h>

#include <QStandardItem>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWidget>

#include <sstream>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/AutomaticContent.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordModel.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"

namespace quorlitex {
namespace {

using QuorlitexCore::kPathClearance;
using QuorlitexCore::kPathCreepage;
using QuorlitexCoreTest::stored_path;
using testing::ScopedRecordingLogger;

// The fixture's session with a model: components "A", "B" and the part's name "Plate" (2,
// excluded), cementations A-B and B-Plate, root attributes; the default layout; pictures are
// empty files.
struct ContentFixture : ReportBuilderFixture {
  // The fixture owns the layout. The pointers that element() returns, and the parents of sections
  // put in an element's place, point into it, so neither may be used after the fixture is gone.
  DocuChapterList layout;

  // Runs after the base fixture, whose session, generator and context_uid it extends. Tests change
  // this state further and only then create a ReportContext, which is made from the session as it
  // stands at that moment.
  ContentFixture() {
    auto& mesh = session->m_model;
    mesh.m_parts.emplace_back().name = "Plate";
    for (const char* name : {"A", "B", ""}) {
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      c.part_index = 0;
      // The third component stays unnamed. Reports then fall back to the name of its part, which
      // is why the tests expect "Plate" for component 2 although no component has that name.
      if (*name) c.name = name;
    }
    // Pairs of component indices: {0, 1} is A-B and {1, 2} is B-Plate. As component 2 is excluded,
    // A-B is the one pair left for the cementations table.
    mesh.m_cemented_components = {{0, 1}, {1, 2}};
    mesh.m_excluded_components = {2};
    KestGeometry::KestAssembly& root = mesh.m_assemblies.emplace_back();
    root.m_is_root = true;
    // Two keys differ in case only and one value is empty. AssemblyAttributesBySelectedName needs
    // both: a name must match without regard to case, and an attribute without a value must give
    // no row.
    root.m_attributes = {{L"Voltage", L"230 V"}, {L"Maker", L"ACME"}, {L"voltage", L"400 V"}, {L"Empty", L""}};
    // Reports success for each picture without drawing anything, so image cells get their paths
    // and the tests need no 3D view.
    generator->save_entity_picture = [](const ScreenshotParameter&, const QuorlitexCore::VisibilityState&) {
      return true;
    };
    build_default_layout(layout, nullptr, [](const QString&) { return QString(); });
    // Both paths join nets 0 and 1. Their lengths come back in the analysis summary as "1.500 mm"
    // for clearance and "2.000 mm" for creepage. The creepage path's value of 600 puts it in
    // material group I, so it drops out when a test evaluates group IIIa alone.
    add(stored_path(0, 1, 1.5, kPathClearance, context_uid));
    add(stored_path(0, 1, 2.0, kPathCreepage, context_uid, 1.0)).details.optional_value = 600;  // CTI group I
  }

  // The result holds plain pointers to the fixture's options and generator, so it must not outlive
  // the fixture. Tests that need something else, such as a camera callback or no generator, change
  // the returned copy.
  AutomaticContentInputs inputs(DocumentationMode mode = DocumentationMode::Custom) {
    AutomaticContentInputs in;
    in.options = &options;
    in.mode = mode;
    in.table_of_contents = true;
    in.generator = generator.get();
    return in;
  }

  // Looks at the children of each chapter and at one level of groups below them, in layout order,
  // and returns the first match. An element nested deeper is not found. The result is null when
  // the role is absent; otherwise the layout keeps ownership.
  DocuAbstract* element(DocuRole role) {
    for (const auto& chapter : layout)
      for (const auto& child : chapter->children()) {
        if (child->role() == role) return child.get();
        if (DocuGroup* g = child->as_group())
          for (const auto& inner : g->children())
            if (inner->role() == role) return inner.get();
      }
    return nullptr;
  }

  // Builds the content of one role without writing it. The report context and the cancel flag live
  // only for this call, while the returned sections are examined afterwards. Changes to the
  // session or the layout must therefore be made before the call.
  AutomaticContent build(DocuRole role, DocumentType output = DocumentType::Html,
                         DocumentationMode mode = DocumentationMode::Custom, const QString& text = {}) {
    const ReportContext report = make_report_context(*session);
    DocuCancel cancel;
    return build_automatic_content(inputs(mode), report, cancel, output, role, DocuPayload{element(role), 0, text});
  }
};

// The prefix keeps a chapter apart from a group of the same name, so a test also notices when a
// section gets the wrong kind. The section must be one or the other, because the group pointer is
// used unchecked. The cast is there because the kind queries are called on a non-const section.
QString section_name(const DocuSection& section) {
  auto& s = const_cast<DocuSection&>(section);
  if (DocuChapter* c = s.as_chapter()) return QStringLiteral("chapter ") + c->name();
  return s.as_group()->name();
}

QStringList section_names(const AutomaticContent& content) {
  QStringList out;
  for (const auto& s : content.sections) out << section_name(*s);
  return out;
}

// Turns a cell into comparable text. An image cell gives its caption, which is where the analysis
// summary shows its distances. A cell that is neither string nor image gives "<line>".
QString cell_text(const DocuTableElement& cell) {
  if (auto* s = dynamic_cast<const DocuTableString*>(&cell)) return s->text();
  if (auto* i = dynamic_cast<const DocuTableImage*>(&cell)) return i->caption();
  return QStringLiteral("<line>");
}

// Gives one entry per cell, so comparing the lists also compares the number of cells in a row.
QStringList row_texts(const DocuTableRow& row) {
  QStringList out;
  for (const auto& cell : row) out << cell_text(*cell);
  return out;
}

// The first table below a section (depth first).
const DocuTable* first_table(const DocuSection& section) {
  // A group is searched to its full depth before the next sibling is looked at. For an analysis
  // summary this gives the table of the first source group. Null means that there is no table
  // below the section at all.
  for (const auto& child : section.children()) {
    if (child->kind() == DocuKind::Table) return static_cast<const DocuTable*>(child.get());
    if (DocuGroup* g = child->as_group())
      if (const DocuTable* t = first_table(*g)) return t;
  }
  return nullptr;
}

// Checks for each role what is added and who writes. Roles such as the title add no section and
// still report that the element itself does not write, whereas the assembly image and plain
// options leave the writing to the element. The marker for compact results adds its chapters in
// compact mode and nothing in custom mode.
TEST(AutomaticContent, SectionsOfEachRoleInTheDefaultLayout) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    DocuRole role;
    DocumentationMode mode;
    bool element_writes;
    QStringList sections;
    QStringList first_row;  // of the first section's first table; empty: no table
  } cases[] = {
      {DocuRole::CompactResultsMarker, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::CompactResultsMarker, DocumentationMode::Compact, false,
       {QStringLiteral("chapter Creepage"), QStringLiteral("chapter Clearance")},
       {QStringLiteral("Net Pairs"), QStringLiteral("Requirements"), QStringLiteral("Shortest Path"),
        QStringLiteral("Images")}},
      {DocuRole::CompanyLogo, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::Title, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::PageHeader, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::AssemblyImage, DocumentationMode::Custom, true, {}, {}},
      {DocuRole::Abstract, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::TableOfContentsMarker, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::PartList, DocumentationMode::Custom, false, {QStringLiteral("Part List")},
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("CTI Value"), QStringLiteral("Image")}},
      {DocuRole::ElectricNets, DocumentationMode::Custom, false, {QStringLiteral("Electric Nets")},
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Voltage"), QStringLiteral("Images")}},
      {DocuRole::Settings, DocumentationMode::Custom, false, {QStringLiteral("Settings")}, {}},
      {DocuRole::Cementations, DocumentationMode::Custom, false, {QStringLiteral("Cementations")},
       {QStringLiteral("Component 1"), QStringLiteral("Component 2"), QStringLiteral("Image")}},
      {DocuRole::ExcludedComponents, DocumentationMode::Custom, false, {QStringLiteral("Excluded Components")},
       {QStringLiteral("Component")}},
      // Nothing is selected in the attribute selection.
      {DocuRole::AssemblyAttributes, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::NetGroups, DocumentationMode::Custom, false, {QStringLiteral("Net Groups")},
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Voltage"), QStringLiteral("Electric Nets")}},
      {DocuRole::ObsoleteGroup22, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::ObsoleteGroup23, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::ObsoleteGroup24, DocumentationMode::Custom, false, {}, {}},
      {DocuRole::AnalysisSummary, DocumentationMode::Custom, false, {QStringLiteral("Analysis Summary")},
       {QStringLiteral("Target"), QStringLiteral("Creepage"), QStringLiteral("Clearance")}},
      {DocuRole::Paths, DocumentationMode::Custom, false, {QStringLiteral("Creepage and Clearance Paths")},
       {QStringLiteral("Source:")}},
      {DocuRole::None, DocumentationMode::Custom, true, {}, {}},
      {DocuRole::Option, DocumentationMode::Custom, true, {}, {}},
      {DocuRole::TableOfContents, DocumentationMode::Custom, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    SCOPED_TRACE(static_cast<int>(c.mode));
    // A new fixture for each case keeps sections, options and layout changes of one case from
    // reaching the next.
    ContentFixture f;
    const AutomaticContent content = f.build(c.role, DocumentType::Html, c.mode);
    EXPECT_EQ(content.element_writes, c.element_writes);
    EXPECT_EQ(section_names(content), c.sections);
    // Cases without an expected row end here, for example the settings, whose section is checked
    // by name alone. The second condition keeps front() from being called on an empty list after a
    // failed name check.
    if (c.first_row.isEmpty() || content.sections.empty()) continue;
    const DocuTable* table = first_table(*content.sections.front());
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(table->rows().empty());
    // Compares only as many leading cells as the case names. For the paths role that is the single
    // cell "Source:", and the cells after it are left open.
    EXPECT_EQ(row_texts(table->rows().front()).mid(0, c.first_row.size()), c.first_row);
  }
}

// A generated group must have the same parent as the layout element it stands for. The section of
// the assembly attributes is the exception: it has no parent.
TEST(AutomaticContent, GroupsTakeTheElementsPlaceButAttributesStandAlone) {
  struct Case {
    DocuRole role;
    bool placed;
  } cases[] = {{DocuRole::PartList, true},           {DocuRole::ElectricNets, true},
               {DocuRole::Settings, true},           {DocuRole::Cementations, true},
               {DocuRole::ExcludedComponents, true},
               {DocuRole::NetGroups, true},          {DocuRole::AnalysisSummary, true},
               {DocuRole::Paths, true},              {DocuRole::AssemblyAttributes, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    ContentFixture f;
    DocuAbstract* e = f.element(c.role);
    if (c.role == DocuRole::AssemblyAttributes) {
      // The host widget owns the layout made for the editor and deletes it at the end of this
      // block. The editor is built before the selection's model is filled, and the tests keep that
      // order.
      QWidget host;
      auto* selection = static_cast<DocuSelection*>(e->as_group()->children().front().get());
      selection->build_editor(new QVBoxLayout(&host));
      // A row of the selection has a checkable item first and the attribute's name second.
      // appendRow hands both items to the model, which deletes them later. "Maker" is an attribute
      // of the root assembly, so one section appears.
      auto* check = new QStandardItem;
      check->setCheckable(true);
      check->setCheckState(Qt::Checked);
      selection->model()->appendRow({check, new QStandardItem(QStringLiteral("Maker"))});
      const AutomaticContent content = f.build(c.role);
      ASSERT_EQ(content.sections.size(), 1u);
      EXPECT_EQ(content.sections.front()->as_group()->parent(), nullptr);
      continue;
    }
    const AutomaticContent content = f.build(c.role);
    ASSERT_EQ(content.sections.size(), 1u);
    EXPECT_EQ(content.sections.front()->as_group()->parent(), c.placed ? e->parent() : nullptr);
  }
}

// Two options act together here. Without pictures the folding option has no effect, and folding is
// honoured for HTML only: with the same options, PDF and Word get a plain picture. A folded
// cementation picture moves to a row of its own, and the pair's row carries the fold tag in its
// place.
TEST(AutomaticContent, CementationsAndExcludedComponents) {
  struct Case {
    DocuRole role;
    bool images;
    bool fold;
    DocumentType output;
    // Cementations have two columns, plus a third for the picture when images are on. Excluded
    // components stay at one column, since their picture and the line that follows take rows of
    // their own.
    int columns;
    std::vector<QStringList> rows;  // texts after the header; "<picture>" for a picture row
  } cases[] = {
      // B-Plate is skipped: Plate is excluded.
      {DocuRole::Cementations, false, true, DocumentType::Html, 2, {{QStringLiteral("A"), QStringLiteral("B")}}},
      {DocuRole::Cementations, true, false, DocumentType::Html, 3,
       {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("<picture>")}}},
      {DocuRole::Cementations, true, true, DocumentType::Html, 3,
       {{QStringLiteral("A"), QStringLiteral("B"), QString(fold_tag)}, {QStringLiteral("<folded picture>")}}},
      {DocuRole::Cementations, true, true, DocumentType::Pdf, 3,
       {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("<picture>")}}},
      {DocuRole::ExcludedComponents, false, true, DocumentType::Html, 1, {{QStringLiteral("Plate")}}},
      {DocuRole::ExcludedComponents, true, false, DocumentType::Html, 1,
       {{QStringLiteral("Plate")}, {QStringLiteral("<picture>")}, {QStringLiteral("<line>")}}},
      {DocuRole::ExcludedComponents, true, true, DocumentType::Html, 1,
       {{QStringLiteral("Plate")}, {QStringLiteral("<folded picture>")}, {QStringLiteral("<line>")}}},
      {DocuRole::ExcludedComponents, true, true, DocumentType::Word, 1,
       {{QStringLiteral("Plate")}, {QStringLiteral("<picture>")}, {QStringLiteral("<line>")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    SCOPED_TRACE(c.images);
    SCOPED_TRACE(static_cast<int>(c.output));
    ContentFixture f;
    DocuGroup* g = f.element(c.role)->as_group();
    // The options are found by position: child 0 switches the images and child 1 the folding. A
    // change in the order of the default layout would set the wrong option here.
    static_cast<DocuCheck*>(g->children()[0].get())->set_checked(c.images);
    static_cast<DocuCheck*>(g->children()[1].get())->set_checked(c.fold);
    const AutomaticContent content = f.build(c.role, c.output);
    ASSERT_EQ(content.sections.size(), 1u);
    const DocuTable* table = first_table(*content.sections.front());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columns(), c.columns);
    EXPECT_TRUE(table->use_header());
    std::vector<QStringList> rows;
    // Starts at 1 to skip the header row, whose presence was checked just above.
    for (std::size_t r = 1; r < table->rows().size(); ++r) {
      QStringList texts;
      for (const auto& cell : table->rows()[r]) {
        auto* picture = dynamic_cast<const DocuTableImage*>(cell.get());
        // Picture file names are generated, so a picture is recognised by the "images/" folder at
        // the start of its path and replaced with a fixed word. The size check comes first because
        // front() must not be called on an empty list. An image cell without such a path falls
        // through to its caption.
        if (picture && picture->images().size() >= 1 && picture->images().front().startsWith(QStringLiteral("images/"))) {
          texts << (picture->foldable() ? QStringLiteral("<folded picture>") : QStringLiteral("<picture>"));
          // A picture in a row of its own has to span the whole table: 3 columns for a folded
          // cementation picture, 1 for an excluded component. An unfolded cementation picture sits
          // in the third cell and is not checked for its span.
          if (picture->foldable() || c.role == DocuRole::ExcludedComponents)
            EXPECT_EQ(picture->column_span(), c.columns);
        } else {
          texts << cell_text(*cell);
        }
      }
      rows.push_back(texts);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// Each case takes away the data a section is made from. The result should be no section at all,
// except for cementations whose pairs are all filtered out.
TEST(AutomaticContent, SectionsWithoutContentAreAbsent) {
  struct Case {
    const char* what;
    DocuRole role;
    // Applied to a new fixture before the content is built. In the second cementations case
    // component 1 is excluded; it belongs to both {0, 1} and {1, 2}, so no pair remains.
    std::function<void(ContentFixture&)> change;
  } cases[] = {
      {"no cementations", DocuRole::Cementations, [](ContentFixture& f) { f.session->m_model.m_cemented_components.clear(); }},
      {"every cementation excluded", DocuRole::Cementations,
       [](ContentFixture& f) { f.session->m_model.m_excluded_components = {1}; }},
      {"no excluded component", DocuRole::ExcludedComponents,
       [](ContentFixture& f) { f.session->m_model.m_excluded_components.clear(); }},
      {"no net groups", DocuRole::NetGroups,
       [](ContentFixture& f) { f.domain->electric_nets().net_groups().clear(); }},
      {"no assembly attributes", DocuRole::AssemblyAttributes,
       [](ContentFixture& f) { f.session->m_model.m_assemblies.front().m_attributes.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentFixture f;
    c.change(f);
    const AutomaticContent content = f.build(c.role);
    // Separates two situations: no cementations in the model gives no section, so that case goes
    // on to the check below, while cementations that are all excluded still give a section with
    // one row.
    if (c.role == DocuRole::Cementations && !content.sections.empty()) {
      // A section whose pairs are all excluded keeps only its header row.
      EXPECT_EQ(first_table(*content.sections.front())->rows().size(), 1u);
      continue;
    }
    EXPECT_TRUE(content.sections.empty());
  }
}

// Selected names are matched against the root assembly's attributes without regard to case, and
// the row shows the attribute's own spelling. "VOLTAGE" therefore gives two rows, "Voltage" and
// "voltage". Selecting "Maker" twice gives its row twice, and "Empty" gives none because its value
// is empty.
TEST(AutomaticContent, AssemblyAttributesBySelectedName) {
  struct Case {
    QStringList selected;
    std::vector<QStringList> rows;
  } cases[] = {
      {{}, {}},
      {{QStringLiteral("VOLTAGE")}, {{QStringLiteral("Voltage"), QStringLiteral("230 V")},
                                     {QStringLiteral("voltage"), QStringLiteral("400 V")}}},
      {{QStringLiteral("Maker"), QStringLiteral("Empty"), QStringLiteral("Maker")},
       {{QStringLiteral("Maker"), QStringLiteral("ACME")}, {QStringLiteral("Maker"), QStringLiteral("ACME")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.join(QLatin1Char(',')).toStdString());
    ContentFixture f;
    QWidget host;
    auto* selection =
        static_cast<DocuSelection*>(f.element(DocuRole::AssemblyAttributes)->as_group()->children().front().get());
    // The same steps as in the editor: build it first, then append a checked row for each name.
    // Duplicate names are appended as they come, since the third case depends on them.
    selection->build_editor(new QVBoxLayout(&host));
    for (const QString& name : c.selected) {
      auto* check = new QStandardItem;
      check->setCheckable(true);
      check->setCheckState(Qt::Checked);
      selection->model()->appendRow({check, new QStandardItem(name)});
    }
    const AutomaticContent content = f.build(DocuRole::AssemblyAttributes);
    // With nothing selected the section itself is missing. There is no table to look at, so the
    // case ends here.
    if (c.rows.empty()) {
      EXPECT_TRUE(content.sections.empty());
      continue;
    }
    ASSERT_EQ(content.sections.size(), 1u);
    const DocuTable* table = first_table(*content.sections.front());
    // The table has no header, so row 0 already holds an attribute and the loop below starts with
    // it.
    EXPECT_FALSE(table->use_header());
    std::vector<QStringList> rows;
    for (const auto& row : table->rows()) rows.push_back(row_texts(row));
    EXPECT_EQ(rows, c.rows);
  }
}

// Covers the limit of 50 listed names per group and the two options that remove columns. The
// voltage column also disappears when the first net has no voltage, even with its option on.
TEST(AutomaticContent, NetGroupsTable) {
  // The expected texts, such as "1.5 kV", use a decimal point. The C locale keeps the result
  // independent of the machine's regional settings.
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    int members;                 // of group G2: N4, N5 and new nets X10, X11, ...
    bool no_voltage;             // the first net has voltage kind 2
    bool include_voltage;
    bool list_nets;
    QStringList header;
    QString last_member_line;    // of G2's list
    int listed;                  // names in G2's list
  } cases[] = {
      {"51 members", 51, false, true, true,
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Voltage"), QStringLiteral("Electric Nets")},
       QStringLiteral("+ 1 more..."), 50},
      {"50 members", 50, false, true, true,
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Voltage"), QStringLiteral("Electric Nets")},
       QStringLiteral("X57"), 50},
      {"first net without voltage", 2, true, true, true,
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Electric Nets")}, QStringLiteral("N5"), 2},
      {"no voltage, no nets", 2, false, false, false, {QStringLiteral("Name"), QStringLiteral("Type")}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentFixture f;
    auto& nets = f.domain->electric_nets();
    // N4 and N5 are already in the group, so two fewer nets are added. With 51 members i runs from
    // 0 to 48 and adds X10 to X58; the list then ends after X57, its 50th name, with "+ 1
    // more...". With 50 members X57 is the last net and no such line follows.
    for (int i = 0; i < c.members - 2; ++i) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_name(L"X" + std::to_wstring(10 + i));
      nets.nets().back().set_group_index(0);
    }
    // The nets were given group index 0 one by one, so the group's member list has to be rebuilt
    // from them before the report reads it. The entities are rebuilt further down, once voltages
    // and types are also in place.
    nets.rebuild_group_members();
    // The raw value 150000 has to appear as "1.5 kV", that is 1500 V, so a volt is 100 raw units.
    nets.net_groups()[0].set_rated_voltage_raw(150000);
    nets.net_groups()[0].set_type_flag(KestElectrics::Grounded);
    // Changes only net 0, not the group under test. That is enough to drop the voltage column from
    // the whole table, although the group has a rated voltage of its own.
    if (c.no_voltage) nets.nets()[0].set_voltage_current_type(KestElectrics::VoltageCurrentType::None);
    nets.rebuild_entities();
    DocuGroup* g = f.element(DocuRole::NetGroups)->as_group();
    static_cast<DocuCheck*>(g->children()[0].get())->set_checked(c.include_voltage);
    static_cast<DocuCheck*>(g->children()[1].get())->set_checked(c.list_nets);
    const AutomaticContent content = f.build(DocuRole::NetGroups);
    ASSERT_EQ(content.sections.size(), 1u);
    const DocuTable* table = first_table(*content.sections.front());
    EXPECT_EQ(row_texts(table->rows().front()), c.header);
    EXPECT_EQ(table->columns(), c.header.size());
    // One header row and one row for each net group. The group with index 0, "G2", is therefore
    // row 1, which the checks below rely on.
    ASSERT_EQ(table->rows().size(), 1u + f.domain->electric_nets_const().net_groups().size());
    for (const auto& row : table->rows()) EXPECT_EQ(row.size(), static_cast<std::size_t>(c.header.size()));
    const QStringList g2 = row_texts(table->rows()[1]);
    EXPECT_EQ(g2[0], QStringLiteral("G2"));
    EXPECT_EQ(g2[1], QStringLiteral("Grounded"));
    if (c.header.contains(QStringLiteral("Voltage"))) EXPECT_EQ(g2[2], QStringLiteral("1.5 kV"));
    // Without the list of nets the last cell of the row holds the type, so there is nothing to
    // split into lines.
    if (!c.list_nets) continue;
    // The text after the final line feed is empty. Taking it off is both a check and a
    // preparation, because last() must then give the last real line.
    QStringList lines = g2.back().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.takeLast(), QString());  // every line ends with a line feed
    EXPECT_EQ(lines.last(), c.last_member_line);
    // Counts the net names only. The "+ 1 more..." line does not match the pattern, so 51 members
    // still give 50.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^(N|X)\\d+$"))).size(), c.listed);
    EXPECT_EQ(lines.first(), QStringLiteral("N4"));
  }
}

// A paths group of an older layout: n children, the selection where the layout of n children
// has it, only child `checked` checked.
std::unique_ptr<DocuGroup> paths_group(std::size_t n, std::size_t checked) {
  // Builds the group without a parent and gives each option the same name, so the reader can tell
  // the options apart only by their position and by how many there are.
  auto g = std::make_unique<DocuGroup>(nullptr, QStringLiteral("Paths"), DocuRole::Paths);
  for (std::size_t i = 0; i < n; ++i) {
    // The selection is third from the end, counted over at most 12 children: index 7 for 10
    // children, 8 for 11, and 9 for both 12 and 13. When `checked` names this index no option is
    // checked, as the selection has no check mark.
    if (n >= 10 && i == std::min<std::size_t>(n, 12) - 3) {
      g->append(std::make_unique<DocuSelection>(QStringLiteral("Attribute Selection"), DocuRole::None));
      continue;
    }
    g->append(std::make_unique<DocuCheck>(QStringLiteral("Option"), DocuRole::Option, i == checked));
  }
  return g;
}

// The names of the options that are on.
QStringList options_on(const PathsGroupOptions& o) {
  // Lists the names in the fixed order of this table, not in the order of the children. The
  // attributes entry is a pointer and counts as on when it is set, whatever is checked inside the
  // selection.
  QStringList out;
  const std::pair<const char*, bool> fields[] = {
      {"compact", o.compact},
      {"list net groups", o.section.list_net_groups},
      {"clusters", o.use_clusters},
      {"uncomputed", o.section.include_uncomputed_pairs},
      {"without violation", o.section.include_pairs_without_violation},
      {"exclude ok", o.section.exclude_ok_tagged_paths},
      {"voltage", o.section.include_voltage},
      {"comments", o.section.include_comments},
      {"involved", o.section.list_involved_components},
      {"attributes", o.section.involved_component_attributes != nullptr},
      {"images", o.section.include_images},
      {"foldable", o.section.foldable_images},
  };
  for (const auto& [name, on] : fields)
    if (on) out << QString::fromLatin1(name);
  return out;
}

// The meaning of a child depends on how many siblings it has. The first child means "uncomputed"
// in a group of 6, "clusters" in one of 7 or 8, "list net groups" in one of 9 or 10, and "compact"
// from 11 on. Stored layouts of these sizes must keep their meaning when an option is added.
TEST(AutomaticContent, PathsOptionsOfOlderLayouts) {
  // The option each child position gives, by the number of children.
  struct Case {
    std::size_t n;
    QStringList order;
  } cases[] = {
      {6, {"uncomputed", "without violation", "voltage", "comments", "images", "foldable"}},
      {7, {"clusters", "uncomputed", "without violation", "voltage", "comments", "images", "foldable"}},
      {8, {"clusters", "uncomputed", "without violation", "voltage", "comments", "involved", "images", "foldable"}},
      {9, {"list net groups", "clusters", "uncomputed", "without violation", "voltage", "comments", "involved",
           "images", "foldable"}},
      {10, {"list net groups", "clusters", "uncomputed", "without violation", "voltage", "comments", "involved",
            "attributes", "images", "foldable"}},
      {11, {"compact", "list net groups", "clusters", "uncomputed", "without violation", "voltage", "comments",
            "involved", "attributes", "images", "foldable"}},
      {12, {"compact", "list net groups", "clusters", "uncomputed", "without violation", "exclude ok", "voltage",
            "comments", "involved", "attributes", "images", "foldable"}},
      // Children after the twelfth are ignored.
      {13, {"compact", "list net groups", "clusters", "uncomputed", "without violation", "exclude ok", "voltage",
            "comments", "involved", "attributes", "images", "foldable", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Checks one child at a time, so an option that is read from a neighbouring position shows up
    // at once as the wrong name.
    for (std::size_t k = 0; k < c.n; ++k) {
      SCOPED_TRACE(k);
      const std::unique_ptr<DocuGroup> g = paths_group(c.n, k);
      QStringList on = options_on(read_paths_group_options(*g));
      on.sort();
      const QString& name = c.order[static_cast<int>(k)];
      if (name == QLatin1String("attributes"))
        EXPECT_EQ(on, QStringList{name});  // the selection counts, checked or not
      else if (name.isEmpty())
        EXPECT_EQ(on, QStringList{QStringLiteral("attributes")});
      else if (c.n >= 10) {
        // From 10 children on the group contains a selection, so "attributes" is on beside the
        // option that was checked. Both lists are sorted because options_on() uses its own order.
        QStringList expected{name, QStringLiteral("attributes")};
        expected.sort();
        EXPECT_EQ(on, expected);
      }
      else
        EXPECT_EQ(on, QStringList{name});
    }
  }
}

// Layouts with other numbers of options are either read by the meaning that number had or left
// out. A part list takes three or four options here but not two or seven. Options that depend on
// another one have no effect alone: foldable images without images add no image column.
TEST(AutomaticContent, OlderLayoutsOfTheOtherGroups) {
  const ReportLocaleScope c_locale(QLocale::c());
  constexpr int kOff = 0, kOn = 1, kCombo = 10;  // kCombo + k: a combo with index k
  struct Case {
    const char* what;
    DocuRole role;
    // The children that replace the element's own, in order. Values below kCombo are check boxes.
    // 11 stands for a combo box with index 1, which for the electric nets replaces the plain list
    // with one that has a "Net Group" column.
    std::vector<int> children;
    QStringList sections;
    QStringList first_row;
  } cases[] = {
      // One child: "Exclude un-specified net pairs" alone (net groups not listed).
      {"summary of one option", DocuRole::AnalysisSummary, {kOff}, {QStringLiteral("Analysis Summary")},
       {QStringLiteral("Target"), QStringLiteral("Creepage"), QStringLiteral("Clearance")}},
      {"summary without options", DocuRole::AnalysisSummary, {}, {}, {}},
      {"cementations of one option", DocuRole::Cementations, {kOn}, {}, {}},
      {"excluded components of three options", DocuRole::ExcludedComponents, {kOff, kOn, kOn},
       {QStringLiteral("Excluded Components")}, {QStringLiteral("Component")}},
      {"net groups of one option", DocuRole::NetGroups, {kOn}, {}, {}},
      {"paths of five options", DocuRole::Paths, {kOff, kOff, kOff, kOff, kOff}, {}, {}},
      // Types, images, foldable images; part attributes count as included.
      {"part list of three options", DocuRole::PartList, {kOn, kOff, kOn}, {QStringLiteral("Part List")},
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("CTI Value")}},
      {"part list of four options", DocuRole::PartList, {kOff, kOn, kOn, kOn}, {QStringLiteral("Part List")},
       {QStringLiteral("Name"), QStringLiteral("CTI Value"), QStringLiteral("Image")}},
      {"part list of two options", DocuRole::PartList, {kOn, kOn}, {}, {}},
      {"part list of seven options", DocuRole::PartList, {kOn, kOn, kOn, kOn, kOn, kOn, kOn}, {}, {}},
      // Voltage, images, foldable images: the nets alone.
      {"electric nets of three options", DocuRole::ElectricNets, {kOn, kOff, kOn}, {QStringLiteral("Electric Nets")},
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Voltage")}},
      {"electric nets listed with their groups", DocuRole::ElectricNets, {kCombo + 1, kOff, kOn, kOn},
       {QStringLiteral("Electric Nets")},
       {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Net Group"), QStringLiteral("Images")}},
      {"electric nets of two options", DocuRole::ElectricNets, {kOn, kOn}, {}, {}},
      {"settings of one option", DocuRole::Settings, {kOn}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentFixture f;
    DocuGroup* g = f.element(c.role)->as_group();
    while (!g->children().empty()) g->erase(0);
    // The order of appending matters, since the options are read by position. All get neutral
    // names, so a reader that went by name would fail here.
    for (int child : c.children) {
      if (child >= kCombo)
        g->append(std::make_unique<DocuCombo>(QStringLiteral("List"), DocuRole::Option,
                                              QStringList{"a", "b", "c", "d"}, child - kCombo));
      else
        g->append(std::make_unique<DocuCheck>(QStringLiteral("Option"), DocuRole::Option, child == kOn));
    }
    const AutomaticContent content = f.build(c.role);
    EXPECT_EQ(section_names(content), c.sections);
    if (c.first_row.isEmpty() || content.sections.empty()) continue;
    EXPECT_EQ(row_texts(first_table(*content.sections.front())->rows().front()), c.first_row);
  }
}

// Only the electric nets may call the camera callback, and exactly once. The other roles run with
// the same callback set and must leave it alone.
TEST(AutomaticContent, CameraRestoredAfterTheElectricNets) {
  const DocuRole roles[] = {DocuRole::ElectricNets, DocuRole::NetGroups, DocuRole::PartList, DocuRole::Paths};
  for (const DocuRole role : roles) {
    SCOPED_TRACE(static_cast<int>(role));
    ContentFixture f;
    int restored = 0;
    AutomaticContentInputs in = f.inputs();
    // The lambda refers to the local counter, so the counter is declared before the inputs and
    // both stay in this iteration.
    in.restore_camera = [&restored] { ++restored; };
    const ReportContext report = make_report_context(*f.session);
    DocuCancel cancel;
    std::ostringstream stream;
    ReportOutput out(stream);
    EXPECT_FALSE(write_automatic_content(in, report, cancel, out, DocumentType::Html, role,
                                         DocuPayload{f.element(role), 0, {}}));
    // Makes sure that the role did write something. Otherwise a count of 0 could simply mean that
    // nothing ran.
    EXPECT_FALSE(stream.str().empty());
    EXPECT_EQ(restored, role == DocuRole::ElectricNets ? 1 : 0);
  }
}

// Compares the exact text written. The abstract appears in each mode and does not depend on the
// table of contents option. The table of contents needs three things at once: a PDF output, custom
// mode and the option checked; if one is missing, nothing is written. For PDF the "&" must be
// escaped because it separates table columns in LaTeX.
TEST(AutomaticContent, AbstractAndTableOfContents) {
  struct Case {
    DocuRole role;
    DocumentType output;
    DocumentationMode mode;
    bool toc_checked;
    std::string written;
  } cases[] = {
      {DocuRole::Abstract, DocumentType::Html, DocumentationMode::Custom, true,
       "<h2>Abstract</h2>\n\t<p>\n\t\tA & B\n\t</p>\n\n"},
      {DocuRole::Abstract, DocumentType::Pdf, DocumentationMode::Custom, true,
       "\\begin{abstract}\\noindent\nA \\& B\n\\end{abstract}\n\n"},
      {DocuRole::Abstract, DocumentType::PdfLarge, DocumentationMode::Compact, false,
       "\\begin{abstract}\\noindent\nA \\& B\n\\end{abstract}\n\n"},
      {DocuRole::TableOfContentsMarker, DocumentType::Pdf, DocumentationMode::Custom, true,
       "\\newpage\n\\tableofcontents\n\n"},
      {DocuRole::TableOfContentsMarker, DocumentType::PdfLarge, DocumentationMode::Custom, true,
       "\\newpage\n\\tableofcontents\n\n"},
      {DocuRole::TableOfContentsMarker, DocumentType::Html, DocumentationMode::Custom, true, ""},
      {DocuRole::TableOfContentsMarker, DocumentType::Pdf, DocumentationMode::Compact, true, ""},
      {DocuRole::TableOfContentsMarker, DocumentType::Pdf, DocumentationMode::Custom, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ContentFixture f;
    // The element's own name never changes the heading.
    f.element(DocuRole::Abstract)->set_name(QStringLiteral("Summary"));
    AutomaticContentInputs in = f.inputs(c.mode);
    in.table_of_contents = c.toc_checked;
    const ReportContext report = make_report_context(*f.session);
    DocuCancel cancel;
    std::ostringstream stream;
    ReportOutput out(stream);
    const bool element_writes = write_automatic_content(in, report, cancel, out, c.output, c.role,
                                                        DocuPayload{f.element(c.role), 0, QStringLiteral("A & B")});
    // False also in the cases that write nothing: the marker's element is not to be written by its
    // own writer either.
    EXPECT_FALSE(element_writes);
    EXPECT_EQ(stream.str(), c.written);
  }
}

// The picture of the assembly is only prepared here. The function may fill in a path, but it
// writes nothing to the output and returns true, so the image element does the writing.
TEST(AutomaticContent, AssemblyPictureOnlyWhenTheImageHasNone) {
  struct Case {
    QString stored;
    bool generated;
  } cases[] = {{QString(), true}, {QStringLiteral("images/customImage1.png"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    ContentFixture f;
    const ReportContext report = make_report_context(*f.session);
    DocuCancel cancel;
    std::ostringstream stream;
    ReportOutput out(stream);
    // The payload takes this copy twice, as the text to read and as the place for a generated
    // path. The stored value stays unchanged for the comparisons below.
    QString path = c.stored;
    const bool element_writes =
        write_automatic_content(f.inputs(), report, cancel, out, DocumentType::Html, DocuRole::AssemblyImage,
                                DocuPayload{f.element(DocuRole::AssemblyImage), 0, path, &path});
    EXPECT_TRUE(element_writes);
    EXPECT_TRUE(stream.str().empty());
    if (c.generated) {
      EXPECT_TRUE(path.startsWith(QStringLiteral("images/"))) << path.toStdString();
      EXPECT_NE(path, c.stored);
    } else {
      EXPECT_EQ(path, c.stored);
    }
  }
}

// The configuration's only context is an ECAD context.
void only_ecad_context(ContentFixture& f) {
  KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
  ecad.set_entities(f.refs({0, 1}), f.refs({2}));
  // The old contexts go first, so that the ECAD context ends up as the only one. The report then
  // finds no standard-table context, on which the analysis summary and the path sections depend.
  f.config->contexts().clear();
  f.config->add_context(std::move(ecad));
}

// When a requirement is missing, the report must go on: the section is absent or empty and one
// line in the log gives the reason. The cases take away the context, the configuration, the
// options or the picture generator.
TEST(AutomaticContent, LeftOutSectionsAreLogged) {
  struct Case {
    const char* what;
    DocuRole role;
    // Also receives the inputs, because the last case has to remove the generator there and not in
    // the fixture.
    std::function<void(ContentFixture&, AutomaticContentInputs&)> change;
    // Compared as a beginning. For the failed lookup the text stops after "left out: ", since the
    // rest is the message of the lookup itself.
    std::wstring logged;
  } cases[] = {
      {"summary without a standard-table context", DocuRole::AnalysisSummary,
       [](ContentFixture& f, AutomaticContentInputs&) { only_ecad_context(f); },
       L"Report: analysis summary left out: the configuration has no standard-table context"},
      {"paths without a standard-table context", DocuRole::Paths,
       [](ContentFixture& f, AutomaticContentInputs&) { only_ecad_context(f); },
       L"Report: path sections left out: the configuration has no standard-table context"},
      {"summary without a configuration", DocuRole::AnalysisSummary,
       [](ContentFixture& f, AutomaticContentInputs&) { f.session->m_session_view.select_domain(f.domain->uid()); },
       L"Report: analysis summary left out: the session view selects no domain and configuration"},
      {"compact paths without a configuration", DocuRole::CompactResultsMarker,
       [](ContentFixture& f, AutomaticContentInputs&) { f.session->m_session_view.select_domain(f.domain->uid()); },
       L"Report: net pair tables left out: the selection names no domain and configuration"},
      {"paths group of five options", DocuRole::Paths,
       [](ContentFixture& f, AutomaticContentInputs&) { f.element(DocuRole::Paths)->as_group()->erase(0); 
         // With the call before the loop, 7 children are removed. That leaves 5 of the 12, one
         // fewer than the smallest paths group that can be read, which has 6.
         for (int i = 0; i < 6; ++i) f.element(DocuRole::Paths)->as_group()->erase(0); },
       L"Report: creepage and clearance paths left out: its element has too few options"},
      // The context's rules know no net group: a failed lookup leaves the section out, the run goes on.
      {"a source in a net group that the context does not know", DocuRole::Paths,
       [](ContentFixture& f, AutomaticContentInputs&) {
         // Net 1 gets its new group index first, then the member lists and after them the entities
         // are rebuilt, so the domain itself is consistent. Only the context still lacks the
         // group.
         auto& nets = f.domain->electric_nets();
         nets.nets()[1].set_group_index(1);
         nets.rebuild_group_members();
         nets.rebuild_entities();
       },
       L"Report: the content of role 27 left out: "},
      {"settings without a configuration", DocuRole::Settings,
       [](ContentFixture& f, AutomaticContentInputs&) { f.session->m_session_view.select_domain(f.domain->uid()); },
       L"Report: settings left out: the session view selects no domain and configuration"},
      {"cementations without a picture generator", DocuRole::Cementations,
       [](ContentFixture&, AutomaticContentInputs& in) { in.generator = nullptr; },
       L"Report: cementations left out: no picture generator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentFixture f;
    // Compact mode is needed for the compact results role, which adds nothing in custom mode and
    // so would not log its line. The other cases run in this mode too.
    AutomaticContentInputs in = f.inputs(DocumentationMode::Compact);
    c.change(f, in);
    // Recording starts after the change and before the report context is made, so lines logged by
    // either of the two later steps are caught. The logger has to stay in scope until its texts
    // are read.
    const ScopedRecordingLogger log({L"Quorlitex"});
    const ReportContext report = make_report_context(*f.session);
    DocuCancel cancel;
    AutomaticContent content = build_automatic_content(in, report, cancel, DocumentType::Html, c.role,
                                                       DocuPayload{f.element(c.role), 0, {}});
    // A section that is left out is empty or absent.
    for (const auto& section : content.sections) EXPECT_TRUE(section->children().empty());
    const std::vector<std::wstring> lines = log->texts();
    // The logged line, or (for a failed lookup) its beginning.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.starts_with(c.logged); }),
              lines.end());
  }
}

// With cancellation requested before the start, no role may write text or fill in a picture path.
// The result is false even for the assembly image, which otherwise asks its element to write, so
// nothing is written afterwards either.
TEST(AutomaticContent, CancelledRunsWriteNothing) {
  const DocuRole roles[] = {DocuRole::Cementations, DocuRole::ExcludedComponents, DocuRole::NetGroups,
                            DocuRole::AnalysisSummary, DocuRole::Paths, DocuRole::Abstract, DocuRole::AssemblyImage};
  for (const DocuRole role : roles) {
    SCOPED_TRACE(static_cast<int>(role));
    ContentFixture f;
    const ReportContext report = make_report_context(*f.session);
    DocuCancel cancel;
    cancel.set_cancelled(true);
    std::ostringstream stream;
    ReportOutput out(stream);
    QString path;
    EXPECT_FALSE(write_automatic_content(f.inputs(), report, cancel, out, DocumentType::Html, role,
                                         DocuPayload{f.element(role), 0, QStringLiteral("text"), &path}));
    EXPECT_TRUE(stream.str().empty());
    EXPECT_TRUE(path.isEmpty());
  }
}

// Each caption is the shortest distance found, or "-" if there is no path, followed by the
// required one in brackets. "max:" appears when several material groups are evaluated, because
// their creepage requirements differ. The clearance requirement is 2 mm and becomes 3 mm with the
// altitude factor 1.5.
TEST(AutomaticContent, AnalysisSummaryRows) {
  const ReportLocaleScope c_locale(QLocale::c());
  using Rows = std::vector<QStringList>;  // target, creepage caption, clearance caption
  struct Case {
    const char* what;
    // Drops a pair when neither distance is required. N0-N2 has 0 mm for both and disappears, but
    // N1-N2 stays with its clearance of 3 mm although its creepage requirement is 0 mm.
    bool exclude_unspecified;
    std::set<KestElectrics::CtiClass> groups;
    bool individual_clearance;  // of N0-N1
    bool altitude;              // the correction is set
    std::vector<std::pair<QString, Rows>> sources;
  } cases[] = {
      {"unspecified pairs excluded", true, {KestElectrics::I, KestElectrics::II}, false, true,
       {{QStringLiteral("Source: N0"), {{"N1", "2.000 mm (max: 2.5 mm)", "1.500 mm (3 mm)"}}},
        {QStringLiteral("Source: N1"),
         {{"N0", "2.000 mm (max: 2.5 mm)", "1.500 mm (3 mm)"}, {"N2", "- (max: 0 mm)", "- (3 mm)"}}}}},
      {"every pair, one material group", false, {KestElectrics::IIIa}, false, true,
       // The creepage path's material group I is not evaluated: no creepage path is listed.
       {{QStringLiteral("Source: N0"), {{"N1", "- (2.5 mm)", "1.500 mm (3 mm)"}, {"N2", "- (0 mm)", "- (0 mm)"}}},
        {QStringLiteral("Source: N1"), {{"N0", "- (2.5 mm)", "1.500 mm (3 mm)"}, {"N2", "- (0 mm)", "- (3 mm)"}}}}},
      {"individual clearance without altitude", true, {KestElectrics::I}, true, false,
       {{QStringLiteral("Source: N0"), {{"N1", "2.000 mm (2.5 mm)", "1.500 mm (2 mm (individual))"}}},
        {QStringLiteral("Source: N1"),
         {{"N0", "2.000 mm (2.5 mm)", "1.500 mm (2 mm (individual))"}, {"N2", "- (0 mm)", "- (2 mm)"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentFixture f;
    f.context().set_cti_classes(c.groups);
    // Marks one pair, and both of its directions must show it: the row N1 under source N0 and the
    // row N0 under source N1 end in "(individual)". The pair N1-N2 keeps the plain "2 mm".
    if (c.individual_clearance) f.context().set_individual(KestElectrics::Context::Clearance, 0, 1, true);
    if (!c.altitude) f.context().set_altitude_correction({});
    DocuGroup* g = f.element(DocuRole::AnalysisSummary)->as_group();
    // The option is child 1 of the group, again found by position.
    static_cast<DocuCheck*>(g->children()[1].get())->set_checked(c.exclude_unspecified);
    const AutomaticContent content = f.build(DocuRole::AnalysisSummary);
    ASSERT_EQ(content.sections.size(), 1u);
    const DocuSection& summary = *content.sections.front();
    // Must hold before the loop, which uses the same index for the expected sources and the
    // children of the summary.
    ASSERT_EQ(summary.children().size(), c.sources.size());
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      auto* source = summary.children()[i]->as_group();
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->name(), c.sources[i].first);
      // Source groups are headings inside the summary and take no number of their own.
      EXPECT_TRUE(source->unnumbered());
      const DocuTable* table = first_table(*source);
      Rows rows;
      for (std::size_t r = 1; r < table->rows().size(); ++r) {
        rows.push_back(row_texts(table->rows()[r]));
        EXPECT_EQ(table->rows()[r].size(), 3u);
      }
      EXPECT_EQ(rows, c.sources[i].second);
    }
  }
}

// The report takes domain and configuration from the session's view but not the finer choices made
// there. It picks the first standard-table context itself and takes the altitude from that
// context's correction.
TEST(AutomaticContent, ReportContextOfTheSession) {
  struct Case {
    const char* what;
    std::function<void(ContentFixture&)> change;
    bool standard_context;
    std::optional<std::int32_t> altitude_row;
    std::optional<double> factor;
  } cases[] = {
      {"standard-table context with a correction", [](ContentFixture&) {}, true, 1, 1.5},
      {"correction not set", [](ContentFixture& f) {
         KestElectrics::AltitudeCorrection altitude(L"Alt", {{0, 1.0}, {3000, 1.5}});
         // The correction has rows but is marked as not set. The report must then give neither a
         // row nor a factor, the same result as for a correction without rows.
         altitude.set_valid(false);
         f.context().set_altitude_correction(altitude);
       },
       true, std::nullopt, std::nullopt},
      {"correction without rows", [](ContentFixture& f) { f.context().set_altitude_correction({L"Alt", {}}); }, true,
       std::nullopt, std::nullopt},
      {"ECAD context first", [](ContentFixture& f) {
         KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
         // Placed in front of the existing context, so simply taking the first one would give the
         // wrong type. The expected row and factor are those of the standard-table context behind
         // it.
         f.config->contexts().insert(f.config->contexts().begin(), std::move(ecad));
       }, true, 1, 1.5},
      {"only an ECAD context", only_ecad_context, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentFixture f;
    // Deliberately different from what is expected: the report must use row 1 with factor 1.5 and
    // have no source. Copying these choices from the view would fail the checks below.
    f.session->m_session_view.select_altitude(0);
    f.session->m_session_view.select_source_id(0);
    c.change(f);
    const ReportContext report = make_report_context(*f.session);
    EXPECT_EQ(report.domain, f.domain);
    EXPECT_EQ(report.config, f.config);
    EXPECT_EQ(report.selection.domain, f.domain->uid());
    EXPECT_EQ(report.selection.config, f.config->uid());
    EXPECT_FALSE(report.selection.context);
    EXPECT_FALSE(report.selection.source);
    EXPECT_FALSE(report.selection.target);
    EXPECT_EQ(report.selection.net_group_mode, QuorlitexCore::NetGroupMode::NetGroups);
    EXPECT_EQ(report.selection.altitude_index, c.altitude_row);
    EXPECT_EQ(report.altitude_factor, c.factor);
    if (c.standard_context) {
      ASSERT_NE(report.context, nullptr);
      EXPECT_EQ(report.context->type(), KestElectrics::Context::StandardTable);
    } else {
      EXPECT_EQ(report.context, nullptr);
    }
    // One flag for each component, including the excluded one, so component indices can be used
    // directly. Excluded components are hidden and not removed.
    EXPECT_EQ(report.visibility.components.size(), f.session->m_model.m_components.size());
    EXPECT_FALSE(report.visibility.is_component_visible(2));  // excluded
  }
}

// The flags of a net pair can be worked out from paths that are already filtered or by a lookup
// that uses the options. Both ways must agree, since the first is given the result of the same
// filter and only saves the repeated lookup.
TEST(AutomaticContent, PairFlagsFromTheFilteredPathsEqualTheLookedUpOnes) {
  ContentFixture f;
  f.add(stored_path(1, 2, 5.0, kPathClearance, f.context_uid));  // no violation
  f.add(stored_path(0, 2, 0.5, kPathClearance, f.context_uid)).user_tag = kIndicatorTagOk;
  // Makes the pair 0-2 need 1.0 while its path is only 0.5 long. That is a violation on a path
  // tagged as OK, so the comparison also covers a pair where the tag matters.
  f.context().set_value(KestElectrics::Context::Clearance, 0, 2, 1.0);
  for (const auto mode : {QuorlitexCore::NetGroupMode::AsDefined, QuorlitexCore::NetGroupMode::ElectricNets})
    for (int s = 0; s < 3; ++s)
      for (int t = 0; t < 4; ++t) {
        // A net has no path to itself. With 3 sources and 4 targets this leaves 9 pairs in each
        // mode.
        if (s == t) continue;
        // Puts both indices in one number: 12 means source 1 and target 2.
        SCOPED_TRACE(s * 10 + t);
        QuorlitexCore::WorkflowSelection pair = f.selection(mode);
        pair.source = s;
        pair.target = t;
        // Filtered once for the pair and then used for both families, so the flags must pick out
        // the paths of their own family.
        const auto filtered = QuorlitexCore::filter_paths(pair, *f.session, f.options);
        for (const int family : {0, 1})
          EXPECT_EQ(net_pair_indicator_flags(*f.session, pair, family, filtered),
                    net_pair_indicator_flags(*f.session, f.options, pair, family));
      }
}

// Paragraphs of a Word document as (alignment, text with bold parts in *...*).
std::vector<std::pair<long, std::wstring>> word_paragraphs(const WordWriter& w, bool* toc) {
  std::vector<std::pair<long, std::wstring>> out;
  *toc = false;
  for (const auto& block : w.document->model_()->body.blocks) {
    // Only notes the table of contents and goes on, because the same block may hold a paragraph as
    // well.
    if (block.toc) *toc = true;
    if (!block.paragraph) continue;
    std::wstring text;
    for (const auto& item : block.paragraph->items) {
      if (item.kind == word::model::Item::PageBreak) text += L"<page>";
      // Empty texts are skipped even when bold, as they would otherwise add "**" to the result.
      if (item.kind != word::model::Item::Text || item.text.empty()) continue;
      // Bold that is not set on the item counts as not bold.
      const bool bold = item.format.bold.value_or(false);
      text += bold ? L"*" + item.text + L"*" : item.text;
    }
    out.emplace_back(block.paragraph->properties.alignment, text);
  }
  return out;
}

// The same two roles written through Word's document model in place of a text stream. The abstract
// has a centred bold heading, and the table of contents starts on a new page with a bold
// "Contents". Unchecked, it leaves the new document with its one empty paragraph.
TEST(AutomaticContent, AbstractAndTableOfContentsInWord) {
  struct Case {
    DocuRole role;
    bool toc_checked;
    // The first number is Word's paragraph alignment, where 0 is left and 1 is centred.
    std::vector<std::pair<long, std::wstring>> paragraphs;
    bool toc;
  } cases[] = {
      {DocuRole::Abstract, true, {{1, L"*Abstract*"}, {0, L"A & B"}}, false},
      {DocuRole::TableOfContentsMarker, true, {{0, L"<page>"}, {0, L"*Contents*"}}, true},
      {DocuRole::TableOfContentsMarker, false, {{0, L""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    ContentFixture f;
    WordWriter w;
    // The order is fixed: the application creates the document, and the selection is refreshed
    // once there is a document to write into.
    w.application = std::make_unique<word::_Application>();
    w.document = w.application->Documents_().Add();
    w.refresh_selection();
    AutomaticContentInputs in = f.inputs();
    in.table_of_contents = c.toc_checked;
    const ReportContext report = make_report_context(*f.session);
    DocuCancel cancel;
    ReportOutput out(w);
    EXPECT_FALSE(write_automatic_content(in, report, cancel, out, DocumentType::Word, c.role,
                                         DocuPayload{f.element(c.role), 0, QStringLiteral("A & B")}));
    bool toc = false;
    const auto paragraphs = word_paragraphs(w, &toc);
    EXPECT_EQ(toc, c.toc);
    // The writer must remember the table of contents exactly when the document has one, so the two
    // checks belong together.
    EXPECT_EQ(w.table_of_contents.has_value(), c.toc);
    // The document may end with further paragraphs that the case does not list. The check also
    // keeps the index below within bounds.
    ASSERT_GE(paragraphs.size(), c.paragraphs.size());
    for (std::size_t i = 0; i < c.paragraphs.size(); ++i) {
      EXPECT_EQ(paragraphs[i].first, c.paragraphs[i].first) << i;
      EXPECT_EQ(paragraphs[i].second, c.paragraphs[i].second) << i;
    }
  }
}

}  // namespace
}  // namespace quorlitex

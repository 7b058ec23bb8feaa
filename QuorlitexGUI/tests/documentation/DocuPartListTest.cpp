// The report's part list: boards as single entries with their CTI range, parts with name,
// attributes, type and CTI cells, the part and attribute selections and the pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolBox>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PartList.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"
#include "QuorlitexGUI/tests/documentation/ReportFixtures.h"
#include "QuorlitexGUI/tests/documentation/ReportTreeText.h"
#include "foundation/text/QtText.h"

namespace quorlitex {
namespace {

using KestGeometry::KestPartType;
using testing::only_table;
using testing::rows_match_header;
using testing::table_text;

// The CTI goes into the part's tag, where 0 is reported as conductive and -1 as undefined. Each
// surface value becomes a mesh surface with that attribute. The id is not set here; the fixture
// numbers the parts once all are in the model.
KestGeometry::KestPart listed_part(const char* name, int cti, std::vector<int> surfaces, std::vector<int> components,
                                 KestPartType type = KestPartType::Default,
                                 std::vector<KestGeometry::PartAttribute> attributes = {}) {
  KestGeometry::KestPart part;
  part.name = name;
  part.tag = cti;
  part.type = type;
  part.component_indices = std::move(components);
  part.attributes = std::move(attributes);
  for (const int value : surfaces) {
    KestGeometry::BrepSurfaceData surface;
    surface.attribute = value;
    part.mesh.m_surfaces.push_back(surface);
  }
  return part;
}

// The documentation host that hands the selections the session.
class SessionHost final : public testing::ReportHost {
 public:
  // Keeps only a reference, so the active session must outlive the host.
  explicit SessionHost(const QuorlitexCore::ActiveSession& active) : active_(active) {}
  const QuorlitexCore::ActiveSession* session() const override { return &active_; }

 private:
  const QuorlitexCore::ActiveSession& active_;
};

// One picture asked of the generator: its kind, the ids passed along, and a visibility flag for
// each component at that moment.
struct PictureRequest {
  int kind;
  std::set<int> ids;
  std::vector<bool> visible;
};

// Parts: 0 Alpha (600; surfaces 175, 400, 600, none), 1 Beta (conductive; a surface 175),
// 2 Gamma (undefined), 3 Layer (board part, 175, a surface 250), 4 Chip (ECAD component,
// 400), 5 Excluded, 6 Unplaced, 7 Screw (600), 8 Spare, 9 Plane (board part, undefined).
// Assemblies: "Board 1" (parts 3, 4), "Housing" (part 0), "Bare board" (part 9).
struct PartListFixture {
  // Declared first because the host refers to it and the generator is built from its session.
  // Members are destroyed in reverse order, so the generator goes before the session, the
  // directory, the cancel state and the object it was given.
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(), std::make_unique<QuorlitexCore::OptionsAccess>()};
  SessionHost host{active};
  QTemporaryDir dir;
  KestUtil::ProgressObserver::CancelState cancel;
  QObject gui;
  std::unique_ptr<DocumentationImageGenerator> generator;
  QuorlitexCore::VisibilityState base;
  std::vector<PictureRequest> requests;

  PartListFixture() {
    {
      // The write handle lives only in this block and is gone before the constructor reads the
      // session below.
      auto w = active.write();
      KestGeometry::KestMesh& m = w->m_model;
      // Alpha covers the surface rules: 600 equals the part's own CTI and -1 is no value, so its
      // cell shows only 175 - 400. Two attribute keys differ only in case, and the first of them
      // is empty.
      m.m_parts.push_back(listed_part("Alpha", 600, {175, 400, 600, -1}, {0}, KestPartType::Default,
                                    {{L"MATERIAL", L"PA66"}, {L"Colour", L""}, {L"colour", L"grey"}}));
      m.m_parts.push_back(listed_part("Beta", 0, {175}, {1}));
      m.m_parts.push_back(listed_part("Gamma", -1, {}, {2}));
      m.m_parts.push_back(listed_part("Layer", 175, {250, 0}, {3}, KestPartType::Ecad));
      m.m_parts.push_back(listed_part("Chip", 400, {}, {4}, KestPartType::EcadComponent));
      m.m_parts.push_back(listed_part("Excluded", 175, {}, {5}));
      m.m_parts.push_back(listed_part("Unplaced", 175, {}, {}));
      m.m_parts.push_back(listed_part("Screw", 600, {}, {6}, KestPartType::Screw));
      // The surface value equals the part's own 0, so the CTI cell names no surfaces.
      m.m_parts.push_back(listed_part("Spare", 0, {0}, {7}));
      m.m_parts.push_back(listed_part("Plane", -1, {0}, {8}, KestPartType::Ecad7));
      // The id equals the index in the part list, which makes the picture names predictable:
      // Screw, at index 7, yields part_7.png.
      for (std::size_t i = 0; i < m.m_parts.size(); ++i) m.m_parts[i].id = static_cast<int>(i);
      m.m_components.resize(9);
      // Must agree with the component lists given to the parts above. Part 6 is left out because
      // Unplaced has no component, so from component 6 on the part index is one higher: component
      // 6 belongs to part 7, component 8 to part 9.
      const int part_of[] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
      for (std::size_t c = 0; c < 9; ++c) m.m_components[c].part_index = part_of[c];
      // Component 5 is the only one of the part Excluded, which therefore appears in none of the
      // expected lists.
      m.m_excluded_components = {5};
      m.m_assemblies.resize(3);
      // Fills an assembly consistently: the component indices are stored as a set and also added
      // one by one as children.
      const auto assembly = [&m](std::size_t i, const char* name, std::set<int> parts, std::set<int> components) {
        KestGeometry::KestAssembly& a = m.m_assemblies[i];
        a.set_index(static_cast<int>(i));
        a.set_name(name);
        a.part_indices_mutable() = std::move(parts);
        // Copied, not moved, because the loop below still reads the set.
        a.component_indices_mutable() = components;
        for (const int c : components) a.add_child(c, false);
      };
      assembly(0, "Board 1", {3, 4}, {3, 4});
      // Holds only a default part, so it does not count as a board: the expected lists have no
      // Housing entry and show Alpha on its own.
      assembly(1, "Housing", {0}, {0});
      assembly(2, "Bare board", {9}, {8});
    }
    // Opening a file for writing does not create missing directories, so the picture directory has
    // to exist before the first picture is requested.
    QDir().mkpath(dir.filePath(QStringLiteral("images")));
    generator = std::make_unique<DocumentationImageGenerator>(
        &gui, cancel, session(), dir.filePath(QStringLiteral("images")), dir.filePath(QStringLiteral("layout")), 1.0,
        false, [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    // Stands in for rendering: it records the request, creates an empty file at the requested path
    // and reports whether that worked. The lambda captures this, so the fixture must stay where it
    // was constructed.
    generator->save_entity_picture = [this](const ScreenshotParameter& p, const QuorlitexCore::VisibilityState& state) {
      std::vector<bool> visible;
      for (const auto& c : state.components) visible.push_back(c.visible);
      requests.push_back({p.kind, p.ids, visible});
      QFile file(KestUtil::to_qstring(p.file_path));
      return file.open(QIODevice::WriteOnly);
    };
    // Taken after the model is filled, so that it holds a visibility flag for each of the nine
    // components.
    base = QuorlitexCore::make_default_visibility_state(session(), session().current_domain().electric_nets_const().nets());
  }
  const QuorlitexCore::Session& session() const { return active.get_session(); }
  const KestGeometry::KestMesh& model() const { return session().m_model; }

  std::unique_ptr<DocuTable> table(const PartListOptions& o) {
    return make_part_list_table(o, *generator, base, model());
  }
};

// By default boards are grouped and pictures do not fold, so most cases name only the two column
// switches.
PartListOptions list_options(bool types, bool images, bool fold = false, bool boards = true) {
  PartListOptions o;
  o.name = L"Part List";
  o.group_boards = boards;
  o.include_types = types;
  o.include_images = images;
  o.foldable_images = fold;
  return o;
}

// Boards come first, then the remaining parts in model order. Grouping takes Layer, Chip and Plane
// out of the single entries; without it they are listed and the board rows disappear. Excluded and
// Unplaced are missing either way. A span of surface values is labelled "Surf.:", a single one
// "Surfaces:".
TEST(DocuPartList, RowsAndCells) {
  const ReportLocaleScope c_locale(QLocale::c());
  PartListFixture f;
  struct Case {
    const char* what;
    PartListOptions options;
    std::vector<QStringList> rows;
  } cases[] = {
      {"neither types nor images: two columns", list_options(false, false),
       {{"Name", "CTI Value"},
        {"Board 1", "175 - 400"},
        {"Bare board", "-"},
        {"Alpha", "600\nSurf.: 175 - 400"},
        {"Beta", "Conductive\nSurfaces: 175"},
        {"Gamma", "Undefined"},
        {"Screw", "600"},
        {"Spare", "Conductive"}}},
      {"types", list_options(true, false),
       {{"Name", "Type", "CTI Value"},
        {"Board 1", "icon ECAD", "175 - 400"},
        {"Bare board", "icon ECAD", "-"},
        {"Alpha", "icon Default", "600\nSurf.: 175 - 400"},
        {"Beta", "icon Default", "Conductive\nSurfaces: 175"},
        {"Gamma", "icon Default", "Undefined"},
        {"Screw", "icon Screw", "600"},
        {"Spare", "icon Default", "Conductive"}}},
      {"boards not grouped: board parts and the ECAD component listed", list_options(true, false, false, false),
       {{"Name", "Type", "CTI Value"},
        {"Alpha", "icon Default", "600\nSurf.: 175 - 400"},
        {"Beta", "icon Default", "Conductive\nSurfaces: 175"},
        {"Gamma", "icon Default", "Undefined"},
        {"Layer", "icon ECAD", "175\nSurf.: 0 - 250"},
        {"Chip", "icon ECAD Component", "400"},
        {"Screw", "icon Screw", "600"},
        {"Spare", "icon Default", "Conductive"},
        {"Plane", "icon ECAD", "Undefined\nSurfaces: 0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<DocuTable> table = f.table(c.options);
    EXPECT_EQ(table_text(*table), c.rows);
    EXPECT_TRUE(table->use_header());
    EXPECT_EQ(table->cell_alignment(), 0);
    EXPECT_EQ(table->table_alignment(), 0);
    // The name column takes the spare width, with or without the type column.
    EXPECT_EQ(table->stretched_columns(), std::set<int>{0});
    EXPECT_TRUE(rows_match_header(*table));
  }
  // Without the image option the builder must not ask the generator for a picture at all.
  EXPECT_TRUE(f.requests.empty());
  // Box widths: the CTI cell with surface values, not without.
  const std::unique_ptr<DocuTable> table = f.table(list_options(false, false));
  // Row 0 is the header and rows 1 and 2 are the boards, so Alpha is row 3 and Gamma row 5.
  // Without types, column 1 is the CTI cell.
  const auto& alpha = dynamic_cast<const DocuTableString&>(*table->rows()[3][1]);
  const auto& gamma = dynamic_cast<const DocuTableString&>(*table->rows()[5][1]);
  EXPECT_EQ(alpha.box_width(), 25);
  EXPECT_EQ(gamma.box_width(), -1);
  const auto& type = dynamic_cast<const DocuTableImage&>(*f.table(list_options(true, false))->rows()[1][1]);
  EXPECT_EQ(type.width(), 12);
  EXPECT_TRUE(type.caption_below());
  EXPECT_EQ(type.images(), QStringList{QStringLiteral("layout/part_ecad.png")});
}

// Types 5, 7, 8 and 9 share the ECAD caption and icon, while 6 has its own. Numbers outside the
// known types, here 10 and -1, fall back to the caption Unknown with the default icon.
TEST(DocuPartList, TypeCells) {
  struct Case {
    int type;
    const char* caption;
    const char* image;
  } cases[] = {{0, "Default", "part_default"}, {1, "Rivet", "part_rivet"},   {2, "Screw", "part_screw"},
               {3, "Spring", "part_spring"},   {4, "Convex", "part_convex"}, {5, "ECAD", "part_ecad"},
               {6, "ECAD Component", "part_ecad_component"},                 {7, "ECAD", "part_ecad"},
               {8, "ECAD", "part_ecad"},       {9, "ECAD", "part_ecad"},     {10, "Unknown", "part_default"},
               {-1, "Unknown", "part_default"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::unique_ptr<DocuTableImage> cell = part_type_cell(static_cast<KestPartType>(c.type));
    EXPECT_EQ(cell->caption(), QString::fromLatin1(c.caption));
    EXPECT_EQ(cell->images(), QStringList{QStringLiteral("layout/") + QLatin1String(c.image) + QStringLiteral(".png")});
    EXPECT_EQ(cell->width(), 12);
    EXPECT_TRUE(cell->caption_below());
  }
}

// Names are matched without regard to case, and the output follows the order of the requested
// names, not that of the part's attributes. For "Colour" the empty first match is passed over and
// the later "colour" supplies grey, shown in its own spelling. The box width is 45 once an
// attribute is shown and -1 otherwise.
TEST(DocuPartList, NameCellsWithAttributes) {
  const KestGeometry::KestPart part = listed_part("Alpha", 600, {}, {0}, KestPartType::Default,
                                                {{L"MATERIAL", L"PA66"}, {L"Colour", L""}, {L"colour", L"grey"}});
  struct Case {
    const char* what;
    QStringList names;
    QString text;
    int box;
  } cases[] = {
      {"none", {}, "Alpha", -1},
      {"any case of key; the part's spelling shown", {"Material"}, "Alpha\n\tMATERIAL:\n\t\tPA66", 45},
      {"an empty value gives way to a later one", {"Colour", "Material"}, "Alpha\n\tcolour:\n\t\tgrey\n\tMATERIAL:\n\t\tPA66", 45},
      {"unknown names add nothing", {"Weight"}, "Alpha", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<DocuTableString> cell = part_name_cell(part, c.names);
    EXPECT_EQ(cell->text(), c.text);
    EXPECT_EQ(cell->box_width(), c.box);
  }
}

// Surface values equal to the part's CTI are dropped, as is -1, and duplicates collapse. The set
// 175, 400, 600 on a 600 part gives 175 - 400, and 0, 0 on the same CTI gives a single 0. The box
// width is 25 only when a surface line is present.
TEST(DocuPartList, CtiCellsAndBoardRanges) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    int cti;
    std::vector<int> surfaces;
    QString text;
    int box;
  } cases[] = {
      {"surfaces 175, 400 and 600 on a 600 part", 600, {175, 400, 600}, "600\nSurf.: 175 - 400", 25},
      {"conductive with one surface", 0, {175}, "Conductive\nSurfaces: 175", 25},
      {"undefined without surface values", -1, {-1}, "Undefined", -1},
      {"a surface value 0 is a number", 600, {0, 0}, "600\nSurfaces: 0", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<DocuTableString> cell = part_cti_cell(listed_part("P", c.cti, c.surfaces, {0}));
    EXPECT_EQ(cell->text(), c.text);
    EXPECT_EQ(cell->box_width(), c.box);
  }
  // The first range is the empty one: its lower end lies above its upper end, and it prints as a
  // dash. Equal ends print as one number.
  struct Range {
    CtiRange range;
    QString text;
  } ranges[] = {{{2147483647, -1}, "-"}, {{175, 175}, "175"}, {{175, 600}, "175 - 600"}};
  for (const Range& r : ranges) EXPECT_EQ(format_cti_range(r.range), r.text);

  PartListFixture f;
  // Refers to the live model, so the edits made through write() further down are seen by the later
  // checks.
  const KestGeometry::KestMesh& m = f.model();
  // Layer brings 175 and its surface 250, Chip brings 400. Layer's other surface value, 0, does
  // not pull the lower end down, although the part's own cell would show it.
  EXPECT_EQ(board_cti_range(m.m_assemblies[0], m), (CtiRange{175, 400}));
  // Plane has the CTI -1 and a surface value 0; neither counts, so the range stays empty.
  EXPECT_EQ(board_cti_range(m.m_assemblies[2], m), (CtiRange{2147483647, -1}));
  // A part index that names no part is passed over.
  f.active.write()->m_model.m_assemblies[0].part_indices_mutable().insert(42);
  EXPECT_EQ(board_cti_range(m.m_assemblies[0], m), (CtiRange{175, 400}));
  // An excluded part's values do not count.
  f.active.write()->m_model.m_excluded_components = {4};
  // Component 4 is Chip's only one, so its 400 drops out and Layer's 175 and 250 remain.
  EXPECT_EQ(board_cti_range(m.m_assemblies[0], m), (CtiRange{175, 250}));
}

// Unticked parts must lose their row and unticked attributes their lines in the name cell, with
// both selections handed to the builder through the options.
TEST(DocuPartList, SelectionsChooseAttributesAndParts) {
  const ReportLocaleScope c_locale(QLocale::c());
  PartListFixture f;
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* attributes = testing::add<DocuSelection>(chapter, QStringLiteral("Attribute Selection"), DocuRole::PartAttributes);
  auto* parts = testing::add<DocuSelection>(chapter, QStringLiteral("Part Selection"), DocuRole::PartSelection);
  QToolBox box;
  // The selections' models are read only after the page is built. The two assertions below stop
  // the test if either has none, because the helper dereferences them.
  chapter.build_page(&box);
  ASSERT_NE(parts->model(), nullptr);
  ASSERT_NE(attributes->model(), nullptr);
  // Compares the text in column 1 exactly and clears the tick in column 0 of each matching row. A
  // name that matches no row changes nothing.
  const auto uncheck = [](DocuSelection& s, const QString& name) {
    for (int r = 0; r < s.model()->rowCount(); ++r)
      if (s.model()->item(r, 1)->text() == name) s.model()->item(r, 0)->setCheckState(Qt::Unchecked);
  };
  uncheck(*parts, QStringLiteral("Gamma"));
  uncheck(*attributes, QStringLiteral("colour"));
  PartListOptions o = list_options(false, false);
  o.attribute_selection = attributes;
  o.part_selection = parts;
  const std::unique_ptr<DocuGroup> group = build_part_list_section(o, *f.generator, f.base, f.model(), nullptr);
  EXPECT_EQ(group->name(), QStringLiteral("Part List"));
  QStringList names;
  // Only the first cell of each row matters here; it holds the name with its attribute lines.
  for (const QStringList& row : table_text(only_table(*group))) names << row.front();
  // Gamma is gone, Alpha keeps only MATERIAL, and the boards remain although they were not part of
  // the selection changes.
  EXPECT_EQ(names, (QStringList{"Name", "Board 1", "Bare board", "Alpha\n\tMATERIAL:\n\t\tPA66", "Beta", "Screw", "Spare"}));
}

// Unfolded pictures sit in the Image column itself. Folded ones leave a tag there and follow in a
// row of their own, so each entry then takes two rows.
TEST(DocuPartList, Pictures) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    bool fold;
    std::vector<QStringList> rows;
  } cases[] = {
      {"in the Image column", false,
       {{"Name", "CTI Value", "Image"},
        {"Board 1", "175 - 400", "icon "},
        {"Bare board", "-", "icon "},
        {"Alpha", "600\nSurf.: 175 - 400", "icon "},
        {"Beta", "Conductive\nSurfaces: 175", "icon "},
        {"Gamma", "Undefined", "icon "},
        {"Screw", "600", "icon "},
        {"Spare", "Conductive", "icon "}}},
      {"folding rows under each entry", true,
       {{"Name", "CTI Value", "Image"},
        {"Board 1", "175 - 400", fold_tag},
        {"pictures 1 fold"},
        {"Bare board", "-", fold_tag},
        {"pictures 1 fold"},
        {"Alpha", "600\nSurf.: 175 - 400", fold_tag},
        {"pictures 1 fold"},
        {"Beta", "Conductive\nSurfaces: 175", fold_tag},
        {"pictures 1 fold"},
        {"Gamma", "Undefined", fold_tag},
        {"pictures 1 fold"},
        {"Screw", "600", fold_tag},
        {"pictures 1 fold"},
        {"Spare", "Conductive", fold_tag},
        {"pictures 1 fold"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, because a part's picture is made once per generator and the
    // request list must start empty.
    PartListFixture f;
    // Visibility is noted before the build, to show afterwards that the builder did not alter the
    // state it was given.
    std::vector<bool> before;
    for (const auto& component : f.base.components) before.push_back(component.visible);
    const std::unique_ptr<DocuTable> table = f.table(list_options(false, true, c.fold));
    EXPECT_EQ(table_text(*table), c.rows);
    EXPECT_TRUE(rows_match_header(*table));
    // The board's picture, then each part's, named after board index and part id.
    QStringList paths;
    // Looks at the last cell of each row, which is the picture both in the Image column and in a
    // folding row. The cast yields null for the header and for rows that end in the fold tag, so
    // these are skipped.
    for (const DocuTableRow& row : table->rows())
      if (const auto* image = dynamic_cast<const DocuTableImage*>(row.back().get())) {
        EXPECT_EQ(image->width(), c.fold ? -1 : 70);
        paths << image->images();
      }
    EXPECT_EQ(paths, (QStringList{"images/pcb_0.png", "images/pcb_2.png", "images/part_0.png", "images/part_1.png",
                                  "images/part_2.png", "images/part_7.png", "images/part_8.png"}));
    // Two boards and five parts. The assertion protects the index access below.
    ASSERT_EQ(f.requests.size(), 7u);
    // The board shows its components as they are; a part only its first component.
    EXPECT_EQ(f.requests[0].kind, CurrentVisibility);
    // A board passes no ids; what is drawn follows from the visibility flags alone, here
    // components 3 and 4.
    EXPECT_TRUE(f.requests[0].ids.empty());
    EXPECT_EQ(f.requests[0].visible, (std::vector<bool>{false, false, false, true, true, false, false, false, false}));
    EXPECT_EQ(f.requests[2].kind, ComponentsOnly);
    // Request 2 is Alpha, the first part after the two boards, and its only component is 0.
    EXPECT_EQ(f.requests[2].ids, std::set<int>{0});
    EXPECT_EQ(f.requests[2].visible, (std::vector<bool>{true, false, false, false, false, false, false, false, false}));
    // The base state is unchanged.
    std::vector<bool> after;
    for (const auto& component : f.base.components) after.push_back(component.visible);
    EXPECT_EQ(after, before);
  }
  // A part's picture is made once per run, whatever the component.
  PartListFixture f;
  const QString first = part_image(*f.generator, f.base, 0, 0);
  // Component 3 differs from the first call, yet the same path comes back and no second request is
  // recorded: the part alone decides whether a picture exists.
  EXPECT_EQ(part_image(*f.generator, f.base, 0, 3), first);
  EXPECT_EQ(f.requests.size(), 1u);
}

}  // namespace
}  // namespace quorlitex

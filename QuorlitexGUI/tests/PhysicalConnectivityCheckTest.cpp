// The physical connectivity check: the proposals' order and rows, the user's merge and tag
// choices, the 3D view following the selection, the dialog's way out, and the workbook export
// read back from the file the desktop would open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConnectivityMatrixExport.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/PhysicalConnectivityCheck.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"
#include "QuorlitexGUI/tests/InlineObserver.h"
#include "QuorlitexGUI/tests/ModalSteps.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/spreadsheet/XlsxReader.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

namespace fs = std::filesystem;
using QuorlitexCore::Meta::EcadMergeSuggestion;
using QuorlitexCore::Meta::EcadMergeSuggestionType;
using testing::ModalSteps;

// Exercises the connectivity check dialog and its workbook export on a small two-cube session. A
// fixture owns the session, the proposals and the view callback, and the dialog writes its choices
// straight into the fixture's proposals, so tests change a row and then read the vector. Rows are
// listed by class, which makes row numbers differ from proposal indices: with the four standard
// proposals, row r shows proposal 3 - r. The export tests swap the function that opens finished
// workbooks, run the export, and inspect the file handed to that function before the swap is
// undone and the file deleted.
struct TemporaryOptions final : QuorlitexCore::OptionsAccess {
  std::optional<std::wstring> directory;
  std::optional<std::wstring> find_temporary_directory() const override { return directory; }
};

// Builds a proposal whose merge choice starts equal to the suggestion, as it stands before the
// user touches it. For example, proposal(3, L"GND", {0, 1}, false, 2) gets the nets "GND (Board
// 1)" and "GND (Board 2)", merge false and tag 2. Breps and the overlap flag are left for the
// caller to set.
EcadMergeSuggestion proposal(int type, const wchar_t* name, std::set<int> components, bool suggested,
                             std::uint8_t tag = 0) {
  EcadMergeSuggestion s;
  // The class comes in as a plain int so that the ordering test can also pass numbers such as 7
  // and -1.
  s.type = static_cast<EcadMergeSuggestionType>(type);
  s.merged_net_name = name;
  s.involved_ecad_nets = {std::wstring(name) + L" (Board 1)", std::wstring(name) + L" (Board 2)"};
  s.involved_components = std::move(components);
  s.suggested_merge = suggested;
  s.merge = suggested;
  s.user_tag = tag;
  return s;
}

// Two unit cubes 3 mm apart, parts "CubeA" and "CubeB"; the session's view shows cube A only.
struct PccFixture {
  QTemporaryDir temporary;
  // Points into the object that `active` owns after construction, so it is valid only while
  // `active` lives.
  TemporaryOptions* options = nullptr;
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  // Must be declared before `factory`, as must `checker` and `main`: members are initialised in
  // declaration order and the factory's initialiser uses all three.
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QtMemoryCheckerDebug checker;
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  // Fill or resize this before calling dialog(): the dialog works on this very vector, and its
  // merge and tag choices are read back from here.
  std::vector<EcadMergeSuggestion> suggestions;
  std::vector<std::set<int>> selections;  // what the 3D view was asked to select
  QuorlitexCore::VisibilityState former;

  PccFixture() {
    std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
    session->m_model = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_cube(1.0), KestGeometryTest::make_box({4, 0, 0}, {5, 1, 1})});
    session->m_model.recompute_bounding_box();
    session->m_model.m_parts[0].name = "CubeA";
    session->m_model.m_parts[1].name = "CubeB";
    former.name = L"Mine";
    // Cube A is transparent and cube B hidden. The dialog's base view has the opposite of both, so
    // a test can tell which of the two views is in force.
    former.components = {{0, true, true}, {1, false, false}};
    session->m_session_view.set_visibility_state(QuorlitexCore::VisibilityState(former));
    auto access = std::make_unique<TemporaryOptions>();
    // The raw pointer has to be taken here, because the move into the session below leaves
    // `access` empty.
    options = access.get();
    options->directory = KestUtil::from_qstring(temporary.path());
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), std::move(access));
  }
  // Collects a component's surface ids into a set, the form in which the selection callback
  // reports them, so the two can be compared directly.
  std::set<int> breps(int component) const {
    const auto& ids = active->read().m_model.m_components[static_cast<std::size_t>(component)].surface_ids;
    return {ids.begin(), ids.end()};
  }
  // Proposals of the classes 0, 3, 1, 2: Valid, Missing, Questionable, Invalid.
  void four_classes() {
    // The classes are deliberately out of display order. Sorted, the list reads CLK, SIG, GND,
    // VCC, which is proposals 3, 2, 1, 0.
    suggestions = {proposal(0, L"VCC", {0}, true), proposal(3, L"GND", {0, 1}, false, 2),
                   proposal(1, L"SIG", {1}, false, 1), proposal(2, L"CLK", {1}, true)};
    suggestions[1].contains_overlap = true;
    // Only VCC and SIG get breps. Selecting VCC's row must therefore send exactly cube A's
    // surfaces to the view.
    suggestions[0].breps = breps(0);
    suggestions[2].breps = breps(1);
  }
  // Returns a dialog that is built and filled but not shown. It refers to the fixture's members
  // and its callback captures the fixture, so the fixture must outlive it; the tests declare the
  // fixture first for that reason.
  std::unique_ptr<PhysicalConnectivityCheckDialog> dialog() {
    auto d = std::make_unique<PhysicalConnectivityCheckDialog>(
        suggestions, *active, factory, *resources, [this](const std::set<int>& ids) { selections.push_back(ids); });
    d->setup_ui();
    d->fill_rows();
    return d;
  }
  const QuorlitexCore::VisibilityState& view_state() const {
    return active->read().m_session_view.get_visibility_state();
  }
};

TEST(PhysicalConnectivityCheck, DisplayOrderByClassThenPosition) {
  struct Case {
    const char* what;
    std::vector<int> classes;
    std::vector<std::size_t> order;
  };
  // The second list gives the expected position order. In {1, 1, 2, 1} the class 2 entry at index
  // 2 comes first, then indices 0, 1, 3 keep their relative order, so the sort has to be stable.
  // In {7, 0, -1, 3} only index 3 is Missing, and the rest tie as valid.
  const Case cases[] = {
      {"classes 0, 3, 1, 2 list Invalid, Questionable, Missing, Valid", {0, 3, 1, 2}, {3, 2, 1, 0}},
      {"one class keeps its list order", {1, 1, 2, 1}, {2, 0, 1, 3}},
      {"unknown classes rank as valid", {7, 0, -1, 3}, {3, 0, 1, 2}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EcadMergeSuggestion> list;
    // All proposals share one name and have no components, so nothing but class and position can
    // influence the order.
    for (int type : c.classes) list.push_back(proposal(type, L"N", {}, false));
    EXPECT_EQ(sorted_suggestion_indices(list), c.order);
  }
  EXPECT_STREQ(connection_class(7).text, "Valid Connection");
  EXPECT_STREQ(connection_class(3).icon, "pcc_missing");
  // Class number and rank are separate scales: class 2 is listed first because of its rank, not
  // its number.
  EXPECT_EQ(connection_class(2).rank, 1);
}

TEST(PhysicalConnectivityCheck, RowsShowTheProposals) {
  PccFixture f;
  f.four_classes();
  auto d = f.dialog();
  QStandardItemModel& m = d->model();
  EXPECT_EQ(d->windowTitle(), "Physical Connectivity Check");
  EXPECT_EQ(d->minimumSize(), QSize(600, 400));
  // Without the close and help buttons in the title bar, the dialog has to be left through its own
  // OK button.
  EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(d->windowFlags() & Qt::WindowContextHelpButtonHint);
  QStringList header;
  for (int c = 0; c < 7; ++c) header << m.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(header, (QStringList{"", "Merged Net Name", "Involved ECAD Nets", "Involved Components", "Contains Overlap",
                                 "Merge", "User Tag"}));
  struct Row {
    const char* tooltip_start;
    QString name, nets, components;
    bool overlap, checked;
    std::size_t index;
  };
  const Row rows[] = {
      {"Invalid Connection:", "CLK", "CLK (Board 1), CLK (Board 2)", "CubeB", false, true, 3},
      {"Questionable Connection:", "SIG", "SIG (Board 1), SIG (Board 2)", "CubeB", false, false, 2},
      {"Missing Connection:", "GND", "GND (Board 1), GND (Board 2)", "CubeA, CubeB", true, false, 1},
      {"Valid Connection:", "VCC", "VCC (Board 1), VCC (Board 2)", "CubeA", false, true, 0},
  };
  // A hard stop, because item() returns null for a missing row and the loop below dereferences it.
  ASSERT_EQ(m.rowCount(), 4);
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const Row& row = rows[r];
    EXPECT_TRUE(m.item(r, 0)->toolTip().startsWith(row.tooltip_start));
    EXPECT_FALSE(m.item(r, 0)->icon().isNull());
    EXPECT_EQ(m.item(r, 1)->text(), row.name);
    EXPECT_EQ(m.item(r, 2)->text(), row.nets);
    EXPECT_EQ(m.item(r, 3)->text(), row.components);
    // Overlap is shown by the presence of an icon in the cell, not by text or a check box.
    EXPECT_EQ(!m.item(r, 4)->icon().isNull(), row.overlap);
    EXPECT_TRUE(m.item(r, 5)->isCheckable());
    EXPECT_EQ(m.item(r, 5)->checkState() == Qt::Checked, row.checked);
    // Fresh rows show no tag text, even for GND and SIG, whose proposals already carry tags 2 and
    // 1. The text appears once a tag is picked from the menu, while the export takes it from the
    // proposal.
    EXPECT_EQ(m.item(r, 6)->text(), "");
    for (int c = 0; c < 7; ++c) {
      // Cells cannot be edited as text. The merge choice changes through the check state alone,
      // which works independently of the editable flag.
      EXPECT_FALSE(m.item(r, c)->isEditable());
      // Every column carries the proposal index, so a click or selection in any cell leads back to
      // the right proposal whatever the row order.
      EXPECT_EQ(m.item(r, c)->data(PhysicalConnectivityCheckDialog::kSuggestionRole).toULongLong(), row.index);
    }
  }
}

TEST(PhysicalConnectivityCheck, MergeAndTagChoicesGoIntoTheProposals) {
  PccFixture f;
  f.four_classes();
  auto d = f.dialog();
  QStandardItemModel& m = d->model();
  // Row 0 is proposal 3 (suggested), row 1 proposal 2 (not suggested).
  m.item(0, 5)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(f.suggestions[3].merge);
  m.item(1, 5)->setCheckState(Qt::Checked);
  EXPECT_TRUE(f.suggestions[2].merge);
  // Selects a row other than the two just changed. A reset limited to the selection would leave
  // rows 0 and 1 as they are and fail the checks below.
  d->tree().selectionModel()->select(m.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  d->reset_button()->click();
  for (const EcadMergeSuggestion& s : f.suggestions) EXPECT_EQ(s.merge, s.suggested_merge);
  EXPECT_EQ(m.item(0, 5)->checkState(), Qt::Checked);
  EXPECT_EQ(m.item(1, 5)->checkState(), Qt::Unchecked);

  // A right click on empty space gives an invalid index, for which no menu is built.
  EXPECT_FALSE(d->context_menu(QModelIndex()));
  struct Case {
    int row;
    const char* entry;
    std::size_t proposal;
    std::uint8_t tag;
    const char* text;
  };
  // The cases run in order on one dialog. Row 0 goes to NOK (2) and then to OK (1), which shows
  // that a tag can be replaced; row 2 starts with GND's tag 2 and None brings it back to 0 with an
  // empty cell.
  const Case cases[] = {{0, "NOK", 3, 2, "NOK"}, {0, "OK", 3, 1, "OK"}, {2, "None", 1, 0, ""}, {1, "OK", 2, 1, "OK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::unique_ptr<QMenu> menu = d->context_menu(m.index(c.row, 3));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QMenu* tags = menu->actions().front()->menu();
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), "Set User Tag");
    QStringList texts;
    for (QAction* a : tags->actions()) {
      texts << a->text();
      if (a->text() == c.entry) a->trigger();
    }
    EXPECT_EQ(texts, (QStringList{"None", "OK", "NOK"}));
    EXPECT_EQ(f.suggestions[c.proposal].user_tag, c.tag);
    EXPECT_EQ(m.item(c.row, 6)->text(), c.text);
  }
}

TEST(PhysicalConnectivityCheck, SelectionIsolatesTheComponentsAndSelectsConductors) {
  PccFixture f;
  f.four_classes();
  auto d = f.dialog();
  // The dialog starts from its own base state, not from the session's "Mine", which is why cube A
  // is opaque once isolated below.
  EXPECT_EQ(d->base_visibility().name, L"Default Visibility State");
  // Row 3 is proposal 0: cube A with its breps.
  d->tree().selectionModel()->select(d->model().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_FALSE(f.selections.empty());
  // Compares the last request only, so the test does not depend on how many requests one selection
  // change causes.
  EXPECT_EQ(f.selections.back(), f.breps(0));
  EXPECT_TRUE(f.view_state().is_component_visible(0));
  EXPECT_FALSE(f.view_state().is_component_visible(1));
  EXPECT_FALSE(f.view_state().is_component_transparent(0));
  d->tree().selectionModel()->clearSelection();
  // Clearing the selection sends an empty set, which deselects everything in the 3D view, and both
  // cubes become visible again.
  EXPECT_EQ(f.selections.back(), std::set<int>{});
  EXPECT_TRUE(f.view_state().is_component_visible(0));
  EXPECT_TRUE(f.view_state().is_component_visible(1));
}

TEST(PhysicalConnectivityCheck, NarrowedColumnsSnapBack) {
  PccFixture f;
  f.four_classes();
  auto d = f.dialog();
  QHeaderView* header = d->tree().header();
  for (int c : {1, 2, 3}) {
    const int minimum = d->minimum_widths()[static_cast<std::size_t>(c)];
    // Two pixels is far too narrow, so the header must go back to the column's minimum. The wider
    // size further down must stay, which shows that the limit works in one direction only.
    header->resizeSection(c, 2);
    EXPECT_EQ(header->sectionSize(c), minimum) << c;
    header->resizeSection(c, minimum + 40);
    EXPECT_EQ(header->sectionSize(c), minimum + 40) << c;
  }
}

// Through the feedback function as the meta controller calls it: Escape leaves the dialog
// open, "OK" closes it with the choices kept, and the session's view comes back.
TEST(PhysicalConnectivityCheck, FeedbackRunsTheDialogUntilOk) {
  PccFixture f;
  f.four_classes();
  const ConnectivityFeedback feedback = create_feedback_for_physical_connectivity_check(
      *f.active, f.factory, *f.resources, [&f](const std::set<int>& ids) { f.selections.push_back(ids); });
  bool open_after_escape = false;
  QString title;
  bool base_shown = false;
  // The step has to be registered before the feedback call, which blocks in the modal dialog until
  // the step has clicked OK.
  ModalSteps steps({[&](QWidget& modal) {
    title = modal.windowTitle();
    // Both halves are false in the session's own view, so this holds only if the dialog has
    // applied its base view.
    base_shown = f.view_state().is_component_visible(1) && !f.view_state().is_component_transparent(0);
    QTest::keyClick(&modal, Qt::Key_Escape);
    open_after_escape = modal.isVisible();
    auto* tree = modal.findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    // The cast is unchecked and relies on the tree using the item model directly. A proxy model in
    // between would make it invalid. Row 0 is CLK, proposal 3, whose merge starts out true.
    static_cast<QStandardItemModel*>(tree->model())->item(0, 5)->setCheckState(Qt::Unchecked);
    testing::click_button("OK")(modal);
  }});
  testing::InlineObserver observer([](KestUtil::ProgressObserver&) {}, {});
  feedback(f.suggestions, observer);
  EXPECT_EQ(steps.done(), 1u);
  EXPECT_EQ(title, "Physical Connectivity Check");
  EXPECT_TRUE(base_shown);
  EXPECT_TRUE(open_after_escape);
  EXPECT_FALSE(f.suggestions[3].merge);
  EXPECT_EQ(f.view_state().name, L"Mine");
  EXPECT_TRUE(f.view_state().is_component_transparent(0));
  EXPECT_FALSE(f.view_state().is_component_visible(1));
  ASSERT_FALSE(f.selections.empty());
  // The final request is empty, so nothing stays selected in the 3D view after the dialog is gone.
  EXPECT_EQ(f.selections.back(), std::set<int>{});

  // No proposals: no dialog.
  std::vector<EcadMergeSuggestion> none;
  // Would close a dialog that appears by mistake, so the test fails on the count below and does
  // not hang.
  ModalSteps never({[](QWidget& modal) { modal.close(); }});
  const std::size_t asked = f.selections.size();
  feedback(none, observer);
  EXPECT_EQ(never.done(), 0u);
  EXPECT_EQ(f.selections.size(), asked);
}

// --- the export ---

TEST(ConnectivityMatrixExport, PicturePaths) {
  QTemporaryDir dir;
  const std::wstring folder = KestUtil::from_qstring(dir.path());
  EXPECT_EQ(unique_image_path(folder), folder + L"/auto_generated_0.png");
  EXPECT_EQ(unique_image_path(folder + L"/"), folder + L"/auto_generated_0.png");
  // The temporary QFile is closed at the end of the statement but leaves an empty file behind.
  // That is enough to make number 0 taken, so the next path gets number 1.
  QFile(dir.filePath("auto_generated_0.png")).open(QIODevice::WriteOnly);
  EXPECT_EQ(unique_image_path(folder), folder + L"/auto_generated_1.png");
  EXPECT_EQ(spreadsheet_image_path(L"C:\\work\\a b\\x.png"), L"C:/work/a b/x.png");
  EXPECT_EQ(spreadsheet_image_path(L"/tmp/x.png"), L"/tmp/x.png");
}

// The number of PNG pictures in the workbook package.
int png_members(const fs::path& workbook) {
  int error = 0;
  zip_t* zip = zip_open(workbook.c_str(), ZIP_RDONLY, &error);
  // -1 keeps an unreadable workbook apart from a readable one without pictures, which gives 0.
  if (!zip) return -1;
  int count = 0;
  const zip_int64_t entries = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    if (!name.starts_with("xl/media/") || !name.ends_with(".png")) continue;
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    char magic[4] = {};
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the comparison
    // from the second byte. Entries that merely have a .png name are not counted.
    if (file && zip_fread(file, magic, 4) == 4 && std::string(magic + 1, 3) == "PNG") ++count;
    if (file) zip_fclose(file);
  }
  zip_close(zip);
  return count;
}

// The text of one member of the workbook package; empty when it is missing.
std::string package_member(const fs::path& workbook, const char* name) {
  int error = 0;
  zip_t* zip = zip_open(workbook.c_str(), ZIP_RDONLY, &error);
  if (!zip) return {};
  std::string bytes;
  zip_stat_t stat;
  if (zip_stat(zip, name, 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(zip, name, 0)) {
      // zip_stat reports the uncompressed size, so the buffer fits the whole member. A short read
      // clears it, and callers then see the same empty result as for a missing member.
      bytes.assign(stat.size, '\0');
      if (zip_fread(file, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
      zip_fclose(file);
    }
  }
  zip_close(zip);
  return bytes;
}

// The opener of shown workbooks replaced for one test: records the file and answers `opens`.
struct RecordingOpener {
  std::vector<fs::path> opened;
  bool opens = true;
  KestUtil::ExcelLoader::WorkbookOpener previous;
  RecordingOpener() {
    // The lambda captures this object, so the object must stay in place until its destructor puts
    // the previous opener back. `opens` is read at each call, which lets a test change the answer
    // between two exports.
    previous = KestUtil::ExcelLoader::set_workbook_opener([this](const fs::path& file) {
      opened.push_back(file);
      return opens;
    });
  }
  ~RecordingOpener() {
    KestUtil::ExcelLoader::set_workbook_opener(previous);
    std::error_code ignored;
    // Deletes the whole folder around each recorded workbook, so the files must be read before the
    // opener goes out of scope. Errors are ignored, for instance when the folder is already gone.
    for (const fs::path& file : opened) fs::remove_all(file.parent_path(), ignored);
  }
};

TEST(ConnectivityMatrixExport, WorkbookReadBackAndFinishStates) {
  struct Case {
    const char* what;
    int proposals;          // of the four-class list
    bool temporary;         // a temporary directory is set
    bool opens;             // the desktop opens the workbook
    bool cancelled;
    KestUtil::FinishState state;
    std::vector<std::wstring> warnings;
  };
  // Takes the expected warning from the writer itself, so a change of wording does not break the
  // test.
  const std::wstring opener_failed = KestUtil::ExcelLoader::write_error_text(KestUtil::ExcelLoader::ResultCode::ExcelNotFound);
  const Case cases[] = {
      {"four proposals", 4, true, true, false, KestUtil::FinishState::Ok, {}},
      {"no proposals: the header only", 0, true, true, false, KestUtil::FinishState::Ok, {}},
      {"no temporary directory", 4, false, true, false, KestUtil::FinishState::Failed,
       {L"No temporary working directory path set!"}},
      {"the workbook cannot be shown", 1, true, false, false, KestUtil::FinishState::Failed, {opener_failed}},
      {"cancelled", 4, true, true, true, KestUtil::FinishState::Cancelled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PccFixture f;
    f.four_classes();
    // Cuts the list from the end, before the dialog and the display order are made from it: 1
    // leaves VCC alone and 0 leaves nothing.
    f.suggestions.resize(static_cast<std::size_t>(c.proposals));
    RecordingOpener opener;
    opener.opens = c.opens;
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    auto d = f.dialog();
    PccExportInput input;
    input.suggestions = &f.suggestions;
    input.mesh = &f.active->read().m_model;
    // The header, names and pictures follow from this input. `order` holds proposal indices in
    // display order, while the component names pushed below stay in proposal order.
    input.order = sorted_suggestion_indices(f.suggestions);
    for (int col = 0; col < 7; ++col) input.header << d->model().headerData(col, Qt::Horizontal).toString();
    for (const EcadMergeSuggestion& s : f.suggestions)
      input.component_names.push_back(component_names(f.active->read().m_model, s.involved_components));
    input.base_visibility = d->base_visibility();
    // When this is left unset the export fails, although the session's options still have a
    // directory: the input alone decides.
    if (c.temporary) input.temporary_directory = KestUtil::from_qstring(f.temporary.path());
    Screenshot shots(f.active->read(), [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    testing::InlineObserver observer([&](KestUtil::ProgressObserver& o) { run_pcc_export(input, shots, o); }, {},
                                     c.cancelled);
    EXPECT_EQ(observer.execute(), c.state);
    EXPECT_EQ(log->texts(), c.warnings);
    // The working folder is gone on every path.
    EXPECT_TRUE(QDir(f.temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    if (!c.temporary || c.cancelled) {
      EXPECT_TRUE(opener.opened.empty());
      continue;
    }
    // The opener is called even in the case where it reports failure, so one file is recorded
    // there too.
    ASSERT_EQ(opener.opened.size(), 1u);
    if (!c.opens) continue;
    KestUtil::ExcelLoader::SpreadSheet book;
    KestUtil::ExcelLoader::Xlsx::read_workbook(opener.opened.front(), book);
    ASSERT_EQ(book.sheets.size(), 1u);
    const KestUtil::ExcelLoader::Sheet& sheet = book.sheets.front();
    EXPECT_EQ(sheet.name, L"PCC Export");
    // The reader spans the used range: header texts from column 1, the pictures in column 7.
    ASSERT_EQ(sheet.rows.size(), static_cast<std::size_t>(c.proposals + 1));
    // Eight cells a row: the reader's range ends at the last text (column G), the sheet's
    // stored range takes in the picture column H.
    EXPECT_EQ(sheet.width(), 7u);
    // The header row adds one: four proposals give A1:H5, and none gives A1:H1.
    const std::string dimension = "<dimension ref=\"A1:H" + std::to_string(c.proposals + 1) + "\"/>";
    EXPECT_NE(package_member(opener.opened.front(), "xl/worksheets/sheet1.xml").find(dimension), std::string::npos)
        << dimension;
    EXPECT_EQ(sheet.cell(0, 1).text, L"Merged Net Name");
    EXPECT_EQ(sheet.cell(0, 6).text, L"User Tag");
    // One picture per proposal and none for the header row.
    EXPECT_EQ(png_members(opener.opened.front()), c.proposals);
    if (c.proposals == 4) {
      // The first column holds the class as text, which the dialog shows as an icon, and X stands
      // for a set overlap or merge flag. The tags OK and NOK come from the proposals' values 1 and
      // 2.
      const std::vector<std::vector<std::wstring>> body = {
          {L"Invalid Connection", L"CLK", L"CLK (Board 1), CLK (Board 2)", L"CubeB", L"", L"X", L""},
          {L"Questionable Connection", L"SIG", L"SIG (Board 1), SIG (Board 2)", L"CubeB", L"", L"", L"OK"},
          {L"Missing Connection", L"GND", L"GND (Board 1), GND (Board 2)", L"CubeA, CubeB", L"X", L"", L"NOK"},
          {L"Valid Connection", L"VCC", L"VCC (Board 1), VCC (Board 2)", L"CubeA", L"", L"X", L""},
      };
      for (std::size_t r = 0; r < body.size(); ++r)
        for (std::size_t col = 0; col < body[r].size(); ++col)
          EXPECT_EQ(sheet.cell(r + 1, col).text, body[r][col]) << r << "," << col;
    }
  }
}

// The sheet as built: (proposals + 1) rows of 8 cells with the specified formatting.
TEST(ConnectivityMatrixExport, SheetCellsAndFormatting) {
  PccFixture f;
  f.four_classes();
  auto d = f.dialog();
  PccExportInput input;
  input.suggestions = &f.suggestions;
  input.order = sorted_suggestion_indices(f.suggestions);
  for (int col = 0; col < 7; ++col) input.header << d->model().headerData(col, Qt::Horizontal).toString();
  // Indexed by proposal, not by row. Sheet row 3 is the third in display order, proposal 1, so its
  // component cell must read "B".
  input.component_names = {"A", "B", "C", "D"};
  const KestUtil::ExcelLoader::Sheet sheet = pcc_sheet(input);
  EXPECT_EQ(sheet.name, L"PCC Export");
  EXPECT_TRUE(sheet.autofit);
  ASSERT_EQ(sheet.rows.size(), 5u);
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    ASSERT_EQ(sheet.rows[r].size(), 8u);
    for (std::size_t col = 0; col < 8; ++col) {
      const KestUtil::ExcelCell& cell = sheet.rows[r][col];
      EXPECT_TRUE(cell.border);
      EXPECT_EQ(cell.horizontal_alignment, 1);
      EXPECT_EQ(cell.vertical_alignment, r == 0 ? 2 : 1);
      // The header is bold except above the picture column, which has no heading.
      EXPECT_EQ(cell.bold, r == 0 && col < 7) << r << "," << col;
      // Wrapping applies to the name, nets and components columns of the body, where the text can
      // grow long.
      EXPECT_EQ(cell.wrap_text, r > 0 && col >= 1 && col <= 3) << r << "," << col;
    }
  }
  EXPECT_EQ(sheet.rows[0][0].text, L"");
  EXPECT_EQ(sheet.rows[0][7].text, L"");
  EXPECT_EQ(sheet.rows[3][6].text, L"NOK");
  EXPECT_EQ(sheet.rows[3][3].text, L"B");
}

// The dialog's button runs the export behind a progress dialog and ends with the writer's result.
TEST(ConnectivityMatrixExport, ButtonExportsBehindAProgressDialog) {
  PccFixture f;
  f.four_classes();
  f.suggestions.resize(2);
  RecordingOpener opener;
  auto d = f.dialog();
  d->export_button()->click();
  // The result is read straight after the click, so the click must not return before the export
  // has finished. The dialog must also be usable again by then.
  EXPECT_EQ(d->last_export(), KestUtil::FinishState::Ok);
  EXPECT_TRUE(d->isEnabled());
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(png_members(opener.opened.front()), 2);
  // The second export gets as far as the opener, which now refuses. The new result has to replace
  // the earlier Ok.
  opener.opens = false;
  d->export_button()->click();
  EXPECT_EQ(d->last_export(), KestUtil::FinishState::Failed);
}

}  // namespace
}  // namespace quorlitex

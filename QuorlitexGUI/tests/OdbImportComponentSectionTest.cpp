// The components group of the board import options: representation and its hint, the table
// of footprint and part names with component editors, matching by name with its question,
// and matching files.
#include <gtest/gtest.h>

#include <QCompleter>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportComponentSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportStepDialogQt.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/logging/Logger.h"
#include "ui_OdbImportOptionsUI.h"

namespace quorlitex {
namespace {

using KestECAD::ComponentMatching;

// Component files from a fixed list; counts its scans.
class ListedMatching final : public KestECAD::OdbNameMatching {
 public:
  // The pattern's group captures the file name without its .qxe ending. The scan counter belongs
  // to the caller because the section takes ownership of this object, and the tests still need to
  // read the count.
  ListedMatching(std::vector<ComponentMatching>* entries, std::vector<std::wstring> files, int* scans)
      : OdbNameMatching(L"^(.+)\\.qxe$", entries), files(std::move(files)), scans(scans) {}
  void load_settings() override {}
  void save_settings() override {}
  void scan_component_files() override {
    ++*scans;
    // Replaces the whole set, so a repeated scan gives the same files and only the counter shows
    // that it ran.
    m_component_files = std::set<std::wstring>(files.begin(), files.end());
  }
  void edit_options() override {}
  std::vector<std::wstring> files;
  int* scans;
};

// Keeps info and warning lines in a list owned by the test and drops the rest. Info lines get a
// prefix, so one logged in place of a warning would show up in a comparison.
class Warnings final : public KestUtil::Logger {
 public:
  explicit Warnings(std::vector<std::wstring>* lines) : Logger({Warning, Info}, {L"Quorlitex"}), lines(lines) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring& m) override { lines->push_back(L"info: " + m); }
  void write_warning(const std::wstring& m) override { lines->push_back(m); }
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
  std::vector<std::wstring>* lines;
};

// Member order matters: settings needs dir, factory needs dialog, resources and checker, and
// folding needs form and options. The section refers to most of these and comes last, so it is
// destroyed first. Note that folding receives form before setupUi() has created its widgets.
struct SectionFixture {
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/settings.ini", QSettings::IniFormat};
  QDialog dialog;
  Ui_OdbImportOptionsUI form;
  KestECAD::OdbImportOptions options;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QtMemoryCheckerDebug checker;
  QtFactory factory{&dialog, *resources, checker};
  FileDialog files{&dialog, settings, dir.path()};
  OdbImportOptionsDialogQtFolding folding{form, &options.component_representation, QIcon(), QIcon()};
  int scans = 0;
  int questions = 0;
  // What the match question returns: no value for cancelled, 0 to fill in missing matchings only,
  // 1 to clear all and match again.
  std::optional<int> answer;
  std::unique_ptr<OdbImportOptionsDialogQtComponentSection> section;

  // An empty component_files list stands for an installation without component files, in which
  // case the detailed representation cannot be chosen. Representation 0 is detailed, 1 simplified.
  explicit SectionFixture(std::vector<std::wstring> component_files, int representation = 0) {
    form.setupUi(&dialog);
    options.component_representation = representation;
    // Tests address these entries by index: 0 is SOIC8, 1 is R0805, 2 is PKG1. All start without a
    // component file, so nothing counts as matched until a test sets or finds one.
    options.component_matchings = {{L"SOIC8", L"U1", L"", {}, {}}, {L"R0805", L"R1", L"", {}, {}},
                                   {L"PKG1", L"X", L"", {}, {}}};
    section = std::make_unique<OdbImportOptionsDialogQtComponentSection>(
        options, nullptr, form, &dialog, factory, folding,
        std::make_unique<ListedMatching>(&options.component_matchings, std::move(component_files), &scans), files);
    section->set_match_question([this] {
      ++questions;
      return answer;
    });
    section->refresh();
  }
  // Looks an editor up by the entry index stored on the cell in column 2, not by row, so it works
  // in whatever order the table shows the entries. The next role holds the line edit itself; the
  // result is null if no row carries the entry.
  QLineEdit* editor(int entry) {
    QStandardItemModel& m = section->model();
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.item(r, 2)->data(Qt::UserRole + 1).toInt() == entry)
        return qobject_cast<QLineEdit*>(m.item(r, 2)->data(Qt::UserRole + 2).value<QObject*>());
    return nullptr;
  }
  bool detailed_enabled() {
    // Single entries of a combo box can only be disabled through its item model, so the state is
    // read there; entry 0 is the detailed representation.
    return qobject_cast<QStandardItemModel*>(form.components_detailed->model())->item(0)->isEnabled();
  }
};

TEST(OdbImportComponentSection, RepresentationFollowsTheAvailableFiles) {
  struct Case {
    std::vector<std::wstring> files;
    int representation;
    bool detailed_enabled, hint, detailed_frame;
  } cases[] = {{{}, 1, false, true, false}, {{L"SOIC8"}, 1, true, false, false}, {{L"SOIC8"}, 0, true, false, true}};
  for (const Case& c : cases) {
    // Gives each case its own number in a failure message: no files with representation 1 is 1,
    // one file with 1 is 11, one file with 0 is 10.
    SCOPED_TRACE(c.files.size() * 10 + c.representation);
    SectionFixture f(c.files, c.representation);
    EXPECT_EQ(f.detailed_enabled(), c.detailed_enabled);
    EXPECT_EQ(!f.form.components_simplified_group->isHidden(), c.hint);
    EXPECT_EQ(!f.form.components_detailed_frame->isHidden(), c.detailed_frame);
  }
  SectionFixture f({L"SOIC8"}, 1);
  // From here on the widgets are changed and the options record read, the opposite direction to
  // the cases above.
  f.form.components_detailed->setCurrentIndex(0);
  EXPECT_EQ(f.options.component_representation, 0);
  f.form.part_naming->setCurrentIndex(2);
  f.form.component_name_checkbox->setChecked(true);
  EXPECT_EQ(f.options.part_naming, 2);
  EXPECT_TRUE(f.options.import_component_names);
  f.form.components_match_selection->setCurrentIndex(1);
  EXPECT_TRUE(f.form.components_match_name_frame->isHidden());
  EXPECT_FALSE(f.form.components_match_file_frame->isHidden());
}

TEST(OdbImportComponentSection, TableRowsEditorsAndSorting) {
  // Two of the three names contain "soic" in different case and one does not, which the completion
  // check at the end relies on.
  SectionFixture f({L"SOIC8", L"R_0805", L"soic8_model"});
  QStandardItemModel& m = f.section->model();
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "ECAD Component (.qxe)");
  EXPECT_EQ(m.item(1, 0)->text(), "R0805");
  QLineEdit* soic = f.editor(0);
  ASSERT_NE(soic, nullptr);
  EXPECT_EQ(soic->placeholderText(), "Search");
  EXPECT_EQ(soic->completer(), &f.section->completer());
  // A known name is taken, an unknown one reverts, an empty one unmatches.
  soic->setText("SOIC8");
  // setText() does not emit editingFinished, which normally comes with Enter or loss of focus, so
  // the signal is raised by hand after each change.
  QMetaObject::invokeMethod(soic, "editingFinished");
  EXPECT_EQ(f.options.component_matchings[0].component_file, L"SOIC8");
  soic->setText("nothing");
  QMetaObject::invokeMethod(soic, "editingFinished");
  EXPECT_EQ(soic->text(), "SOIC8");
  EXPECT_EQ(f.options.component_matchings[0].component_file, L"SOIC8");
  soic->clear();
  QMetaObject::invokeMethod(soic, "editingFinished");
  EXPECT_EQ(f.options.component_matchings[0].component_file, L"");
  // Completion lists every file, matching anywhere in the name.
  f.section->completer().setCompletionPrefix("soic");
  // The prefix "soic" finds both "SOIC8" and "soic8_model", so case is ignored, and "R_0805" is
  // left out.
  EXPECT_EQ(f.section->completer().completionCount(), 2);
}

TEST(OdbImportComponentSection, SearchAndMatchAsksOnlyWhenSomethingIsMatched) {
  {
    SectionFixture f({L"SOIC8"});
    // The fixture's own set-up may already have scanned, so the count is compared with this
    // starting value and not with zero.
    const int scans = f.scans;
    f.section->search_and_match();
    EXPECT_EQ(f.questions, 0);
    EXPECT_EQ(f.scans, scans + 1);
    EXPECT_EQ(f.options.component_matchings[0].component_file, L"SOIC8");
    EXPECT_EQ(f.editor(0)->text(), "SOIC8");
  }
  // Entry 1 is matched by hand beforehand, which is what brings up the question. Filling in only
  // what is missing keeps "hand_made"; clearing first loses it, and no listed file fits R0805, so
  // it ends empty. Cancelling stops before the rescan.
  struct Case {
    const char* name;
    std::optional<int> answer;
    std::wstring soic, r0805;  // afterwards
    int rescans;
  } cases[] = {{"cancelled", std::nullopt, L"SOIC8", L"hand_made", 0},
               {"fill missing only", 0, L"SOIC8", L"hand_made", 1},
               {"clear and re-match", 1, L"SOIC8", L"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectionFixture f({L"SOIC8", L"hand_made"});
    f.options.component_matchings[1].component_file = L"hand_made";
    // The record was changed behind the section's back; refresh() brings the table's editors in
    // line with it before the search.
    f.section->refresh();
    f.answer = c.answer;
    const int scans = f.scans;
    f.section->search_and_match();
    EXPECT_EQ(f.questions, 1);
    EXPECT_EQ(f.scans, scans + c.rescans);
    // The soic value is compared only where an answer was given; the cancelled case does not check
    // entry 0.
    if (c.answer) EXPECT_EQ(f.options.component_matchings[0].component_file, c.soic);
    EXPECT_EQ(f.options.component_matchings[1].component_file, c.r0805);
    EXPECT_EQ(f.editor(1)->text().toStdWString(), c.r0805);
  }
}

TEST(OdbImportComponentSection, MatchingFilesReportUninterpretableLines) {
  std::vector<std::wstring> lines;
  // The logger writes into the local list above, so it is taken out again at the end of the test,
  // before the list goes away.
  KestUtil::set_logger(std::make_unique<Warnings>(&lines));
  SectionFixture f({L"soic_model", L"a", L"b", L"c", L"d"});
  // Three packages named twice with different models cannot be used; the rest applies.
  KestECAD::EdaNameMatchings table;
  table.add(L"SOIC8", L"soic_model");
  for (const wchar_t* package : {L"PKG2", L"PKG3", L"PKG4"}) {
    table.add(package, L"a", {0, 0, 0}, {0, 0, 0});
    table.add(package, L"b", {0, 0, 0}, {0, 0, 0});
  }
  // Counted once for each package and not for each added line: six additions for three packages
  // give 3.
  ASSERT_EQ(table.invalid_count(), 3u);
  f.section->apply_matchings(table);
  // The unusable packages are reported together in a single line that carries their count.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"3 available matchings from footprint to MCAD model could not be interpreted correctly!"),
            std::wstring::npos);
  EXPECT_EQ(f.options.component_matchings[0].component_file, L"soic_model");
  EXPECT_EQ(f.editor(0)->text(), "soic_model");
  // A CSV file through the selection's reader (semicolons, as the reader expects).
  const QString csv = f.dir.path() + "/map.csv";
  {
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first line gives R0805 the model "a". The second has no semicolon and yields no
    // matching, and the check below expects nothing to be logged for it.
    file.write("R0805;a\nbad line\n");
  }
  lines.clear();
  // The selection decides which reader load_matching_file() uses, so it is set before the call.
  f.form.components_match_selection->setCurrentIndex(1);  // "Custom CSV File"
  // Entry 0 already has a model from the table above, so should the question come, this answer
  // keeps it and fills in the rest.
  f.answer = 0;
  f.section->load_matching_file(csv.toStdWString());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(f.options.component_matchings[1].component_file, L"a");
  // An old binary workbook is refused with a logged line; nothing changes.
  lines.clear();
  f.section->load_matching_file((f.dir.path() + "/old.xls").toStdWString());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L".xls"), std::wstring::npos);
  KestUtil::set_logger(nullptr);

  // Matching by name needs no file, so both the file filter and the reading function are empty;
  // the file-based selections below name the filter for the file dialog.
  EXPECT_TRUE(get_file_formats_and_name_matching_function("Name").first.isEmpty());
  EXPECT_FALSE(get_file_formats_and_name_matching_function("Name").second);
  EXPECT_EQ(get_file_formats_and_name_matching_function("Cadence XML File (adds positioning information)").first,
            "Cadence XML (*.xml)");
  EXPECT_EQ(get_file_formats_and_name_matching_function("Altium PcbDoc File (adds positioning information)").first,
            "Altium PcbDoc (*.PcbDoc)");
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

// The dialog works on the options record in here, not on a copy, so a test reads the outcome from
// options after run(). The fixture must therefore outlive the dialog it makes.
struct DialogFixture {
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/settings.ini", QSettings::IniFormat};
  QWidget parent;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QtMemoryCheckerDebug checker;
  QtFactory factory{&parent, *resources, checker};
  FileDialog files{&parent, settings, dir.path()};
  KestECAD::OdbImportOptions options;
  int scans = 0;
  DialogFixture() {
    options.pcb_name = L"Board";
    // Deliberately above the 0.5 that the dialog allows, so that the clamping can be seen.
    options.curve_error = 0.7;
    options.layer_options = {{L"top", 0, KestECAD::OdbLayerType::Signal, 0.0, true}};
  }
  std::unique_ptr<OdbImportOptionsDialogQt> dialog() {
    return std::make_unique<OdbImportOptionsDialogQt>(
        nullptr, factory, files, *resources,
        std::make_unique<ListedMatching>(&options.component_matchings, std::vector<std::wstring>{}, &scans), options);
  }
  // Runs the dialog, doing `inside` once it shows.
  bool run(OdbImportOptionsDialogQt& d, std::function<void(OdbImportOptionsDialogQt&)> inside) {
    // A zero timer fires only once an event loop runs, which is the one inside d.run(), so
    // `inside` acts on the open dialog. It has to end by closing the dialog, or run() does not
    // return. The captured references hold because run() blocks until then.
    QTimer::singleShot(0, [&] { inside(d); });
    return d.run();
  }
};

TEST(OdbImportOptionsDialog, ButtonsAnswerAndSetDefaultRestoresTheOpeningValues) {
  {
    DialogFixture f;
    auto d = f.dialog();
    EXPECT_EQ(d->windowTitle(), "PCB Import: Board");
    auto& ui = d->ui();
    // Thresholds, materials and colours start folded, layers and components unfolded.
    EXPECT_TRUE(ui.group_thresholds->property("foldableVHidden").toBool());
    EXPECT_TRUE(ui.group_materials->property("foldableVHidden").toBool());
    EXPECT_TRUE(ui.group_colors->property("foldableVHidden").toBool());
    EXPECT_FALSE(ui.group_layers->property("foldableVHidden").toBool());
    EXPECT_FALSE(ui.group_components->property("foldableVHidden").toBool());
    // Qt takes a single ampersand in a title as a shortcut mark, so it is doubled to show one.
    EXPECT_EQ(ui.group_materials->title(), "Material && Thickness");
    // "Import" unchanged: true, the record as handed in but for the clamped curve error.
    EXPECT_TRUE(f.run(*d, [](OdbImportOptionsDialogQt& w) { w.ui().button_import->click(); }));
    EXPECT_DOUBLE_EQ(f.options.curve_error, 0.5);
    EXPECT_EQ(f.options.pcb_name, L"Board");
    EXPECT_EQ(d->size(), QSize(600, 800));
  }
  {
    // A new name, then "Set Default": the opening name is back; the title keeps it too.
    DialogFixture f;
    auto d = f.dialog();
    EXPECT_FALSE(f.run(*d, [](OdbImportOptionsDialogQt& w) {
      w.ui().name->setText("Other");
      // As with the component editors, setText() alone does not finish the edit; the signal hands
      // the new name to the record, so that there is something for "Set Default" to undo.
      QMetaObject::invokeMethod(w.ui().name, "editingFinished");
      w.ui().button_default->click();
      w.ui().button_cancel->click();
    }));
    EXPECT_EQ(f.options.pcb_name, L"Board");
    EXPECT_EQ(d->ui().name->text(), "Board");
    EXPECT_EQ(d->windowTitle(), "PCB Import: Board");
  }
  {
    // "Cancel" after edits: false, the edits stay in the record.
    DialogFixture f;
    auto d = f.dialog();
    EXPECT_FALSE(f.run(*d, [](OdbImportOptionsDialogQt& w) {
      // Edits go into the record as they are made, and "Cancel" does not roll them back: it only
      // makes run() return false, and the caller decides what to do with the record.
      w.ui().thresholds_detail->setValue(0.2);
      w.ui().button_cancel->click();
    }));
    EXPECT_DOUBLE_EQ(f.options.detail_threshold, 0.2);
  }
}

// The factory makes the step question and the options dialog over the record.
TEST(OdbImportOptionsDialog, FactoryMakesBothQuestions) {
  DialogFixture f;
  testing::HarnessBase h;
  OdbImportOptionsDialogFactoryQt dialogs(*h.opts, f.factory, f.files, *f.resources, f.settings,
                                          L"^(.+)\\.(?:stp|step)$");
  const std::vector<std::wstring> steps{L"pcb"};
  EXPECT_NE(dynamic_cast<OdbImportOptionsStepDialogQt*>(dialogs.create_step_dialog(steps).get()), nullptr);
  auto options = dialogs.create_options_dialog(f.options);
  auto* qt = dynamic_cast<OdbImportOptionsDialogQt*>(options.get());
  ASSERT_NE(qt, nullptr);
  // Compares addresses: the dialog must edit the caller's record itself, since the results are
  // read from there.
  EXPECT_EQ(&qt->options, &f.options);
}

}  // namespace
}  // namespace quorlitex

// The board import options form and its sections without the dialog around them: initial
// widget states, the name, threshold, material and colour bindings, folding, and the layer
// table with its counters, edits and include choices.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportLayerSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportStepDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "ui_OdbImportOptionsUI.h"

namespace quorlitex {
namespace {

using KestECAD::OdbImportOptions;
using KestECAD::OdbLayerType;

// Drives the import options widgets directly and compares the option values, texts and states that
// result. The fixtures stack: this one sets up the bare form in a dialog, SectionsFixture adds the
// options, icons and folding the sections are built from, and LayerFixture adds a layer list with
// its section. Edits travel from widget to options through the sections, while refresh carries
// options back to the widgets. The step dialog test at the end uses none of these fixtures and
// answers a real modal dialog from a timer.
struct FormFixture {
  QDialog dialog;
  Ui_OdbImportOptionsUI form;
  FormFixture() { form.setupUi(&dialog); }
};

TEST(OdbImportOptionsForm, SetUpGivesTheInitialStates) {
  FormFixture f;
  EXPECT_EQ(f.dialog.objectName(), "OdbImportOptionsUI");
  EXPECT_EQ(f.dialog.size(), QSize(699, 1364));
  EXPECT_EQ(f.dialog.windowTitle(), "ODB++ Import Options");
  EXPECT_EQ(f.form.up_axis->currentText(), "z");
  EXPECT_EQ(f.form.origin->currentText(), "On Bottom Layer");
  EXPECT_EQ(f.form.components_detailed->currentText(), "Detailed: CAD Data");
  EXPECT_EQ(f.form.label_layers->text(), "Imported Layers: 0 / 0");
  EXPECT_EQ(f.form.label_thickness->text(), "PCB Thickness: 0 / 0");
  // The doubled ampersand is Qt's escape for a literal one; a single one would mark a shortcut
  // letter.
  EXPECT_EQ(f.form.group_materials->title(), "Material && Thickness");
  // A push button inside a QDialog is autoDefault unless told otherwise, and Enter in a text field
  // could then press it, so the form has to switch this off itself.
  EXPECT_FALSE(f.form.button_import->autoDefault());
  EXPECT_FALSE(f.form.button_cancel->autoDefault());
  EXPECT_FALSE(f.form.colors_layers->autoDefault());
  // Ranges, decimals and steps of the number fields.
  QDoubleSpinBox& curve = *f.form.thresholds_curve;
  EXPECT_EQ(curve.decimals(), 3);
  // The box rounds to its three decimals first, so 0.0001 becomes 0 and is then raised to the
  // minimum 0.001. The 0.7 below is cut to the maximum 0.5.
  curve.setValue(0.0001);
  EXPECT_DOUBLE_EQ(curve.value(), 0.001);
  curve.setValue(0.7);
  EXPECT_DOUBLE_EQ(curve.value(), 0.5);
  EXPECT_EQ(f.form.materials_cti_default->singleStep(), 10);
  // One step of 10 ends at 110, so this also pins the form's starting value of 100.
  f.form.materials_cti_default->stepUp();
  EXPECT_EQ(f.form.materials_cti_default->value(), 110);
  // The tab order runs from the name over the groups to the buttons: walking the focus
  // chain from the name meets these widgets in this order.
  const QWidget* order[] = {f.form.name,          f.form.prefix,        f.form.up_axis,
                            f.form.origin,        f.form.fold_layers,   f.form.layers_tree,
                            f.form.fold_components, f.form.components_detailed, f.form.thresholds_curve,
                            f.form.colors_traces, f.form.button_import, f.form.button_default,
                            f.form.button_cancel};
  // The walk starts on order[0], so the first widget to look for is order[1]. Widgets that are not
  // listed are passed over; only the relative order counts.
  std::size_t next = 1;
  const QWidget* w = f.form.name;
  // The focus chain is a ring without an end, so the step limit is what stops the walk when a
  // listed widget is never met.
  for (int steps = 0; steps < 500 && next < std::size(order); ++steps) {
    w = w->nextInFocusChain();
    if (w == order[next]) ++next;
  }
  EXPECT_EQ(next, std::size(order));
}

struct SectionsFixture : FormFixture {
  OdbImportOptions options;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  // Folding receives the address of component_representation, not its value, so a test can change
  // the option later and the next toggle follows it. The options and resources must stay declared
  // above, because members are initialised in declaration order and both are used here.
  OdbImportOptionsDialogQtFolding folding{form, &options.component_representation, resources->icon("arrow_right"),
                                          resources->icon("arrow_down")};
};

TEST(OdbImportOptionsSections, NameSectionTakesPrintableTextOnly) {
  SectionsFixture f;
  f.options.pcb_name = L"Board";
  OdbImportOptionsDialogQtNameSection names(f.options, f.form, &f.dialog);
  names.refresh();
  EXPECT_EQ(f.form.name->text(), "Board");
  f.dialog.show();
  f.form.name->setFocus();
  // With everything selected, the first typed key replaces "Board" instead of adding to it.
  f.form.name->selectAll();
  QTest::keyClicks(f.form.name, QString::fromUtf8("Ma\xc3\x9f" "X"));  // the sharp s is refused
  EXPECT_EQ(f.form.name->text(), "MaX");
  // Fires the signal by name, as finishing the edit would, without having to move the focus. The
  // connected slot has run by the time the call returns.
  QMetaObject::invokeMethod(f.form.name, "editingFinished");
  EXPECT_EQ(f.options.pcb_name, L"MaX");
  f.form.name->clear();
  QMetaObject::invokeMethod(f.form.name, "returnPressed");
  EXPECT_EQ(f.options.pcb_name, L"MaX");  // an empty name is never stored
  // Both options hold the combo box's item index, so reordering the items in the form would change
  // what a stored value means.
  f.form.up_axis->setCurrentIndex(0);
  f.form.origin->setCurrentIndex(0);
  EXPECT_EQ(f.options.up_axis, 0);
  EXPECT_EQ(f.options.origin, 0);
}

TEST(OdbImportOptionsSections, NumbersAreWrittenAtOnceAndClamped) {
  SectionsFixture f;
  f.options.curve_error = 0.7;
  f.options.default_cti = 175;
  f.options.solder_paste_thickness = 90;
  OdbImportOptionsDialogQtThresholdSection thresholds(f.options, f.form, f.folding);
  OdbImportOptionsDialogQtMaterialSection materials(f.options, f.form, f.folding);
  // Refreshing is not read-only here: pushing 0.7 into a box limited to 0.5 ends with the clamped
  // number in the options.
  thresholds.refresh();
  materials.refresh();
  EXPECT_DOUBLE_EQ(f.options.curve_error, 0.5);  // the spin box clamps and writes back
  EXPECT_EQ(f.form.materials_cti_default->value(), 175);
  EXPECT_EQ(f.form.thickness_solder_paste->value(), 90);
  // isHidden reports an explicit hide, even though this dialog is never shown; isVisible would be
  // false for all three widgets and tell nothing.
  EXPECT_TRUE(f.form.thickness_solder_paste_label->isHidden());
  EXPECT_TRUE(f.form.thickness_silk_screen_frame->isHidden());
  EXPECT_FALSE(f.form.thickness_solder_mask_label->isHidden());
  // Setting the value is enough to reach the options; no refresh, focus change or finished edit is
  // needed in between.
  f.form.thresholds_detail->setValue(0.25);
  f.form.thickness_solder_mask->setValue(20);
  f.form.thickness_silk_screen->setValue(30);
  EXPECT_DOUBLE_EQ(f.options.detail_threshold, 0.25);
  EXPECT_EQ(f.options.solder_mask_thickness, 20u);
  EXPECT_EQ(f.options.silk_screen_thickness, 30u);
}

TEST(OdbImportOptionsSections, ColoursAreTruncatedAndPickedColoursStored) {
  EXPECT_EQ(color_button_style({0.0f, 115.0f / 255.0f, 46.0f / 255.0f, 1.0f}), "background-color: rgb(0, 115, 46);");
  // 0.999 * 255 is 254.745, which truncates to 254 where rounding would give 255. The line above
  // shows that 115/255 still comes back as 115 and does not drop to 114.
  EXPECT_EQ(color_button_style({0.999f, 0.0f, 0.0f, 1.0f}), "background-color: rgb(254, 0, 0);");
  // Components outside 0 to 255 throw instead of being clamped; 256 and -1 are the first values
  // past each end.
  EXPECT_THROW(rgba_from_components(256, 0, 0), std::invalid_argument);
  EXPECT_THROW(rgba_from_components(0, -1, 0), std::invalid_argument);

  SectionsFixture f;
  OdbImportOptionsDialogQtColorSection colors(f.options, f.form, f.folding, &f.dialog);
  colors.refresh();
  EXPECT_EQ(f.form.colors_layers->styleSheet(), "background-color: rgb(0, 115, 46);");
  QString title;
  QColor initial;
  QColor answer = Qt::white;
  // Stands in for the modal colour dialog, which would block the test. It captures by reference,
  // so changing answer later changes what the next click gets.
  colors.set_color_chooser([&](const QColor& start, QWidget* parent, const QString& t) {
    EXPECT_EQ(parent, &f.dialog);
    initial = start;
    title = t;
    return answer;
  });
  f.form.colors_layers->click();
  EXPECT_EQ(title, "Choose Layer Color");
  EXPECT_EQ(initial, QColor(0, 115, 46));
  // Exact comparison works because 255 / 255 is exactly 1 in floating point.
  EXPECT_EQ(f.options.layer_color.red, 1.0f);
  EXPECT_EQ(f.options.layer_color.green, 1.0f);
  EXPECT_EQ(f.options.layer_color.blue, 1.0f);
  EXPECT_EQ(f.options.layer_color.alpha, 1.0f);
  EXPECT_EQ(f.form.colors_layers->styleSheet(), "background-color: rgb(255, 255, 255);");
  answer = QColor();  // cancelled
  const auto before = f.options.trace_color;
  // The title shows that the chooser really ran, so the unchanged colour comes from the invalid
  // answer and not from a click that went nowhere.
  f.form.colors_traces->click();
  EXPECT_EQ(title, "Choose Trace Color");
  EXPECT_EQ(f.options.trace_color.red, before.red);
  f.form.colors_overwrite->setChecked(true);
  EXPECT_TRUE(f.options.overwrite_colors);
}

TEST(OdbImportOptionsSections, FoldingSwapsIconAndSpacer) {
  SectionsFixture f;
  OdbImportOptionsDialogQtFolding::set_foldable(f.form.group_layers, f.form.fold_layers);
  OdbImportOptionsDialogQtFolding::set_foldable(f.form.group_components, f.form.fold_components);
  f.dialog.show();
  f.options.component_representation = 1;  // simplified: the components group stretches nothing
  // With the layer table folded and the components simplified, nothing else takes the free height,
  // so the spacer must expand to hold it.
  f.folding.toggle(f.form.group_layers, f.form.frame_layers, f.form.fold_layers);
  EXPECT_TRUE(f.form.group_layers->property("foldableVHidden").toBool());
  EXPECT_TRUE(f.form.frame_layers->isHidden());
  EXPECT_EQ(f.form.verticalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  f.folding.toggle(f.form.group_layers, f.form.frame_layers, f.form.fold_layers);
  EXPECT_FALSE(f.form.group_layers->property("foldableVHidden").toBool());
  EXPECT_FALSE(f.form.frame_layers->isHidden());
  EXPECT_EQ(f.form.verticalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  // Once the table is back, the spacer must claim no room at all, hence the zero size as well as
  // the fixed policy.
  EXPECT_EQ(f.form.verticalSpacer->sizeHint(), QSize(0, 0));
  // The same fold as before now leaves the spacer fixed: the components group is still open and,
  // being detailed, takes the free height itself.
  f.options.component_representation = 0;  // detailed, components expanded: the table stays
  f.folding.toggle(f.form.group_layers, f.form.frame_layers, f.form.fold_layers);
  EXPECT_EQ(f.form.verticalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

struct LayerFixture : SectionsFixture {
  QtMemoryCheckerDebug checker;
  QtFactory factory{&dialog, *resources, checker};
  // Held by pointer because the section can only be built after the constructor body has filled
  // the options. Declared last, it is destroyed first, before the form, factory and folding it was
  // given.
  std::unique_ptr<OdbImportOptionsDialogQtLayerSection> layers;

  static OdbImportOptions::LayerOptions layer(const wchar_t* name, OdbLayerType type, double thickness = 0.0,
                                              bool include = true) {
    OdbImportOptions::LayerOptions l;
    l.name = name;
    l.type = type;
    l.thickness = thickness;
    l.include = include;
    return l;
  }
  // Mask, Signal, Dielectric, Signal, Dielectric, Signal, Drill.
  explicit LayerFixture(bool outer_dielectric = false) {
    options.layer_options = {layer(L"smt", OdbLayerType::SolderMask),
                             layer(L"top", OdbLayerType::Signal),
                             layer(L"d1", OdbLayerType::Dielectric, 0.5),
                             layer(L"in1", OdbLayerType::Signal),
                             layer(L"d2", OdbLayerType::Dielectric, 0.75),
                             layer(L"bottom", OdbLayerType::Signal),
                             layer(L"drill", OdbLayerType::Drill)};
    // Inserting at position 1 moves each layer behind the mask up by one: "top" goes from 1 to 2
    // and "bottom" from 5 to 6.
    if (outer_dielectric) options.layer_options.insert(options.layer_options.begin() + 1, layer(L"d0", OdbLayerType::Dielectric, 0.1));
    // Deliberately not the sum of the dielectrics, 0.5 + 0.75 = 1.25, so the label's two figures
    // can be told apart.
    options.board_thickness = 1.6;
    layers = std::make_unique<OdbImportOptionsDialogQtLayerSection>(nullptr, options, form, factory, *resources, folding);
    layers->refresh();
  }
  // Fills a fresh menu on each call without opening it, so the texts reflect the include states at
  // that moment.
  QStringList actions(int column) {
    QMenu menu;
    layers->fill_header_menu(menu, column);
    QStringList texts;
    for (QAction* a : menu.actions())
      if (!a->isSeparator()) texts << a->text();
    return texts;
  }
  // A text that matches no entry triggers nothing and reports nothing; the checks after the call
  // have to notice.
  void trigger(int column, const QString& text) {
    QMenu menu;
    layers->fill_header_menu(menu, column);
    for (QAction* a : menu.actions())
      if (a->text() == text) a->trigger();
  }
};

TEST(OdbImportLayerSection, RowsCountersAndIncludeBoxes) {
  // Cell texts follow the default locale, so it must be fixed before the fixture fills the table,
  // or "0.5" could read "0,5" on another machine.
  QLocale::setDefault(QLocale::c());
  LayerFixture f;
  QStandardItemModel& m = f.layers->model();
  ASSERT_EQ(m.rowCount(), 6);  // no row for the solder mask
  EXPECT_EQ(m.item(0, 0)->text(), "top");
  // Row 1 is the dielectric d1, whose name is not displayed.
  EXPECT_EQ(m.item(1, 0)->text(), "");
  EXPECT_EQ(m.item(1, 3)->text(), "0.5");
  EXPECT_EQ(m.item(1, 0)->data(Qt::BackgroundRole).value<QColor>(), QColor(140, 255, 140));
  EXPECT_EQ(m.item(5, 2)->data(Qt::BackgroundRole).value<QColor>(), QColor(200, 200, 200));
  // Row 5 holds layer 6 because the mask at index 0 has no row. Taking the row for the index would
  // edit the wrong layer.
  EXPECT_EQ(m.item(5, 0)->data(Qt::UserRole + 1).toUInt(), 6u);  // the layer's index, not the row
  EXPECT_EQ(f.layers->include_box(1), nullptr);
  ASSERT_NE(f.layers->include_box(0), nullptr);
  EXPECT_EQ(f.form.layers_tree->indexWidget(m.index(0, 2)), f.layers->include_box(0));
  // The four are three signal layers and the drill; the dielectrics have no include box and are
  // not counted.
  EXPECT_EQ(f.form.label_layers->text(), "Imported Layers: 4 / 4");
  EXPECT_EQ(f.form.label_thickness->text(), "PCB Thickness: 1.25 / 1.6 mm");
  EXPECT_FALSE(f.actions(2).contains("Include All"));

  // Row 2 is layer 3, again shifted by the mask without a row.
  f.layers->include_box(2)->setChecked(false);  // in1
  EXPECT_FALSE(f.options.layer_options[3].include);
  EXPECT_EQ(f.form.label_layers->text(), "Imported Layers: 3 / 4");
  EXPECT_TRUE(f.actions(2).contains("Include All"));
  f.trigger(2, "Include All");
  EXPECT_TRUE(f.options.layer_options[3].include);
  EXPECT_EQ(f.form.label_layers->text(), "Imported Layers: 4 / 4");

  // Without a nominal thickness the label keeps the sum of the dielectrics and says that the other
  // figure is missing.
  f.options.board_thickness.reset();
  f.layers->refresh();
  EXPECT_EQ(f.form.label_thickness->text(), "PCB Thickness: 1.25 mm (not found)");
}

TEST(OdbImportLayerSection, EditsAreCheckedAndRounded) {
  QLocale::setDefault(QLocale::c());
  LayerFixture f;
  QStandardItemModel& m = f.layers->model();
  struct Case {
    const char* text;
    double stored;
    const char* shown;
  } cases[] = {{"0.0005", 0.5, "0.5"}, {"0.1234567", 0.123457, "0.123457"}, {"300", 0.123457, "0.123457"},
               {"abc", 0.123457, "0.123457"}, {"254", 254.0, "254"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Changing the item runs the section's handler before setText returns, so the stored value and
    // the corrected cell text can be checked at once.
    m.item(1, 3)->setText(c.text);
    EXPECT_DOUBLE_EQ(f.options.layer_options[2].thickness, c.stored);
    EXPECT_EQ(m.item(1, 3)->text(), c.shown);
  }
  m.item(0, 0)->setText("");
  EXPECT_EQ(f.options.layer_options[1].name, L"top");
  EXPECT_EQ(m.item(0, 0)->text(), "top");
  m.item(0, 0)->setText("TOP");
  EXPECT_EQ(f.options.layer_options[1].name, L"TOP");
  // The defaults are the name and thickness the layer had when the fixture set up the section, not
  // the last accepted edit.
  f.trigger(0, "Set Default Name");
  EXPECT_EQ(f.options.layer_options[1].name, L"top");
  f.trigger(3, "Set Default Thickness");
  EXPECT_DOUBLE_EQ(f.options.layer_options[2].thickness, 0.5);
  EXPECT_EQ(m.item(1, 3)->text(), "0.5");

  // The section already exists here, so this shows that the locale is looked up at each edit and
  // not kept from construction.
  QLocale::setDefault(QLocale(QLocale::German));
  m.item(1, 3)->setText("0,25");
  EXPECT_DOUBLE_EQ(f.options.layer_options[2].thickness, 0.25);
  EXPECT_EQ(m.item(1, 3)->text(), "0,25");
  // The default locale is shared by the whole process and would otherwise leak into later tests.
  QLocale::setDefault(QLocale::c());
}

TEST(OdbImportLayerSection, PresetsFollowTheOutermostLayers) {
  QLocale::setDefault(QLocale::c());
  {
    LayerFixture f;
    // These are positions in the options' layer list, not table rows; the mask at 0 and the drill
    // at 6 are not taken as outer layers.
    EXPECT_EQ(f.layers->top_signal_index(), 1u);
    EXPECT_EQ(f.layers->bottom_signal_index(), 5u);
    // "Include All" is absent because nothing is excluded yet; it returns as the first entry once
    // "Exclude All" has run.
    EXPECT_EQ(f.actions(2), QStringList({"Exclude All", "Top / Bottom Signal and Components Only",
                                         "Top / Bottom Signal and Solder Mask Only"}));
    // Only the inner signal layer drops out. The drill stays included, which gives 3 of 4.
    f.trigger(2, "Top / Bottom Signal and Components Only");
    EXPECT_TRUE(f.options.layer_options[1].include);
    EXPECT_FALSE(f.options.layer_options[3].include);
    EXPECT_TRUE(f.options.layer_options[5].include);
    EXPECT_TRUE(f.options.layer_options[6].include);
    EXPECT_EQ(f.form.label_layers->text(), "Imported Layers: 3 / 4");
    f.trigger(2, "Exclude All");
    EXPECT_EQ(f.form.label_layers->text(), "Imported Layers: 0 / 4");
    EXPECT_EQ(f.actions(2).first(), "Include All");
    EXPECT_TRUE(f.actions(1).isEmpty());
    // Qt gives -1 for a position outside the header's columns, so it must yield an empty menu.
    EXPECT_TRUE(f.actions(-1).isEmpty());
  }
  {
    // An outer dielectric is the top of the presets, so the outer signal layer is left out.
    LayerFixture f(true);
    // Index 1 is now the dielectric d0, although the method's name speaks of a signal layer.
    EXPECT_EQ(f.layers->top_signal_index(), 1u);
    f.trigger(2, "Top / Bottom Signal and Components Only");
    EXPECT_FALSE(f.options.layer_options[2].include);  // "top"
    EXPECT_TRUE(f.options.layer_options[6].include);   // "bottom"
  }
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

// The step question: the names in the record's order, OK answers the selected index,
// Cancel and Escape nothing, an empty list nothing without a dialog.
TEST(OdbImportStepDialog, ChoosesOneOfTheSteps) {
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget parent;
  QtFactory factory{&parent, *resources, checker};
  const std::vector<std::wstring> steps{L"pcb", L"panel", L"array"};
  struct Case {
    const char* name;
    std::vector<std::wstring> steps;
    int select;
    const char* press;  // button text, "Escape", or null when no dialog may show
    std::optional<std::uint32_t> expected;
  } cases[] = {{"OK on the second", steps, 1, "OK", 1u},
               {"OK on the first", steps, 0, "OK", 0u},
               {"Cancel", steps, 2, "Cancel", std::nullopt},
               {"Escape", steps, 2, "Escape", std::nullopt},
               {"empty list", {}, 0, nullptr, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shown = false;
    QStringList listed;
    // Queued before run is called, the timer can only fire once an event loop turns, and that is
    // the dialog's own modal loop. The code therefore finds the dialog open and can answer it from
    // inside.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      shown = true;
      auto* combo = dialog->findChild<QComboBox*>();
      for (int i = 0; i < combo->count(); ++i) listed << combo->itemText(i);
      combo->setCurrentIndex(c.select);
      if (QString(c.press) == "Escape") {
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The key has already closed the dialog, so no button may be pressed after it.
        return;
      }
      for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == c.press) b->click();
    });
    OdbImportOptionsStepDialogQt question(factory, c.steps);
    EXPECT_EQ(question.run(), c.expected);
    EXPECT_EQ(shown, c.press != nullptr);
    if (c.press != nullptr) EXPECT_EQ(listed, QStringList({"pcb", "panel", "array"}));
    // With the empty list no modal loop ran and the timer is still pending. It must fire now,
    // while the locals it captured by reference still exist, and not during the next case.
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace quorlitex

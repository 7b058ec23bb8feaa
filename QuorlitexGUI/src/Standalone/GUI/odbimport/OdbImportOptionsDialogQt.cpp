/*
 * Assembles the board import options dialog from a folding helper and six sections that work on
 * the same form and options, and provides the factory that creates it. The constructor builds the
 * widgets, then the sections, and fills them through refresh_all(). Default copies the opening
 * options back and refreshes again. run() shows the dialog modally and reports whether Import was
 * clicked.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsDialogQt.h"

#include <QString>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportComponentSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportLayerSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportStepDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbNameMatchingQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {

OdbImportOptionsDialogQt::OdbImportOptionsDialogQt(Options* option_store, QtFactory& factory, FileDialog& files,
                                                   const QtResources& resources,
                                                   std::unique_ptr<KestECAD::OdbNameMatching> matching,
                                                   KestECAD::OdbImportOptions& options)
    : KestECAD::OdbImportOptionsDialog(options), QDialog(nullptr), factory(factory), resources(resources),
      opening_options(options) {
  // Has to come first: the folding helper and the sections receive the form and use its widgets.
  // The helper in turn must exist before the sections that take a reference to it.
  form.setupUi(this);
  folding = std::make_unique<OdbImportOptionsDialogQtFolding>(form, &options.component_representation,
                                                              resources.icon("arrow_right"), resources.icon("arrow_down"));
  names = std::make_unique<OdbImportOptionsDialogQtNameSection>(options, form, this);
  layers = std::make_unique<OdbImportOptionsDialogQtLayerSection>(option_store, options, form, factory, resources,
                                                                  *folding);
  components = std::make_unique<OdbImportOptionsDialogQtComponentSection>(options, option_store, form, this, factory,
                                                                          *folding, std::move(matching), files);
  thresholds = std::make_unique<OdbImportOptionsDialogQtThresholdSection>(options, form, *folding);
  materials = std::make_unique<OdbImportOptionsDialogQtMaterialSection>(options, form, *folding);
  colors = std::make_unique<OdbImportOptionsDialogQtColorSection>(options, form, *folding, this);

  QObject::connect(form.button_import, &QPushButton::clicked, this, [this] {
    // Set before closing, since run() reads it once exec() returns. Cancel and the window's close
    // button leave it untouched and do not restore the options, so layer edits remain in them and
    // the caller has to go by run()'s result.
    accepted = true;
    close();
  });
  QObject::connect(form.button_default, &QPushButton::clicked, this, [this] {
    // Replaces the options as a whole, which no widget notices by itself, hence the refresh
    // afterwards.
    this->options = opening_options;
    refresh_all();
  });
  QObject::connect(form.button_cancel, &QPushButton::clicked, this, [this] { close(); });

  // The same kind of call a click on the layer group's fold button makes, so these three groups
  // start in the opposite of their initial fold state.
  folding->toggle(form.group_thresholds, form.frame_thresholds, form.fold_thresholds);
  folding->toggle(form.group_materials, form.frame_materials, form.fold_materials);
  folding->toggle(form.group_colors, form.frame_colors, form.fold_colors);
  setWindowTitle("PCB Import: " + QString::fromStdWString(options.pcb_name));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  refresh_all();
}

// The members are destroyed before the QDialog base deletes its child widgets, so the layer
// section can still detach its model from the tree.
OdbImportOptionsDialogQt::~OdbImportOptionsDialogQt() = default;

void OdbImportOptionsDialogQt::refresh_all() {
  names->refresh();
  layers->refresh();
  components->refresh();
  thresholds->refresh();
  materials->refresh();
  colors->refresh();
}

bool OdbImportOptionsDialogQt::run() {
  resize(600, 800);
  factory.CenterOnParent(this);
  exec();
  // The result of exec() would not do, as close() ends the dialog as rejected for Import too.
  return accepted;
}

OdbImportOptionsDialogFactoryQt::OdbImportOptionsDialogFactoryQt(Options& options, QtFactory& factory,
                                                                 FileDialog& files, const QtResources& resources,
                                                                 QSettings& settings, std::wstring file_type_pattern)
    : options(options), factory(factory), files(files), resources(resources), settings(settings),
      file_type_pattern(std::move(file_type_pattern)) {}

std::unique_ptr<KestECAD::OdbImportOptionsStepDialog> OdbImportOptionsDialogFactoryQt::create_step_dialog(
    const std::vector<std::wstring>& step_names) {
  return std::make_unique<OdbImportOptionsStepDialogQt>(factory, step_names);
}

std::unique_ptr<KestECAD::OdbImportOptionsDialog> OdbImportOptionsDialogFactoryQt::create_options_dialog(
    KestECAD::OdbImportOptions& record) {
  // The matcher points into the record and the layer section keeps a reference to it, so the
  // record must outlive the returned dialog. The dialog hands the matcher on to its component
  // section.
  auto matching = std::make_unique<OdbNameMatchingQt>(options, factory, resources, settings, file_type_pattern,
                                                      &record.component_matchings);
  return std::make_unique<OdbImportOptionsDialogQt>(&options, factory, files, resources, std::move(matching), record);
}

}  // namespace quorlitex

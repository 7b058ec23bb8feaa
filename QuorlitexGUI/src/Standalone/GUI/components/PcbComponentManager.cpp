/*
 * Connects a dialog form to a four-column table model and switches the same widgets between a
 * table layout (state -1) and a one-component layout (state 0 and up). Construction only builds
 * the form and an empty model; initialize attaches the model to the view and connects the signals,
 * so it has to run before a layout is shown. From then on, handlers change the state, the name or
 * the ground selection, and update_controls derives from these what can be pressed. show_layout
 * sets visibility first, then shows and sizes the window, then works out the enabled state.
 */
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>

#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

const QString PcbComponentManager::exclude_list_name = QStringLiteral("ExcludeList.txt");

// For an ascending sort. Qt::Checked is 2 and Qt::Unchecked is 0, so in column 0 a checked item
// counts as less than an unchecked one. Two items in the same state are not less than each other
// either way, which keeps the order strict as a sort requires.
bool PcbComponentManager::PCBBatchItem::operator<(const QStandardItem& other) const {
  if (column() == 0) return checkState() > other.checkState();
  return text() < other.text();
}

// The file dialog, the controller and the resources are kept as references, so they must outlive
// this dialog. The model has the dialog as its parent, and Qt deletes it along with the dialog.
PcbComponentManager::PcbComponentManager(QWidget* parent, FileDialog& file_dialog, Base& controller,
                                         const QtResources& resources)
    : QDialog(parent),
      ui(std::make_unique<Ui::PCBComponentUI>()),
      file_dialog(file_dialog),
      controller(controller),
      resources(resources) {
  ui->setupUi(this);
  batch_view = ui->batch;
  batch_model = new QStandardItemModel(0, 4, this);
}

PcbComponentManager::~PcbComponentManager() {
  // Comes first, while the members are still alive; a std::thread that is still joinable when it
  // is destroyed terminates the program.
  stop_digest_worker();
  delete excluded_dialog;  // made without a parent
}

void PcbComponentManager::initialize() {
  Options& options = controller.options();
  // Keeps only the callbacks registered by this call. The signal connections below are not undone
  // in the same way, so a second call would make each handler run twice per signal.
  directory_update_functions.clear();
  directory_update_functions.push_back(options.registerAssetDirectoryAndReturnUpdateFunction(
      ui->assetSourceDirectory, ui->assetSourceOpen, ui->assetSourceChange, ui->assetSourceRights, Options::Source,
      [this] { refresh_batch_table(); }, file_dialog));
  directory_update_functions.push_back(options.registerAssetDirectoryAndReturnUpdateFunction(
      ui->assetComponentsDirectory, ui->assetComponentsOpen, ui->assetComponentsChange, ui->assetComponentsRights,
      Options::Components, [this] { refresh_batch_table(); }, file_dialog));

  // Stands in when the controller has no file types. It is declared at function scope because the
  // pointer may refer to it until the pattern is built.
  QuorlitexCore::SupportedFileTypes fallback;
  const QuorlitexCore::SupportedFileTypes* types = controller.supported_file_types();
  if (!types) types = &fallback;
  // Anchoring makes the expression match a whole name and not just a part of it.
  source_name_pattern = QRegularExpression(
      QRegularExpression::anchoredPattern(KestUtil::to_qstring(types->types_as_regex_string(QuorlitexCore::SupportedFileTypes::SessionAndCadFiles))),
      QRegularExpression::CaseInsensitiveOption);

  batch_model->setColumnCount(4);
  batch_model->setHorizontalHeaderLabels(
      {QString(), QStringLiteral("ECAD Source File"), QString(), QStringLiteral("ECAD Component (.qxe)")});
  batch_view->setModel(batch_model);
  QHeaderView* header = batch_view->header();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // Fixed section order keeps the columns in the order in which their labels are set. Columns 0
  // and 2 have set widths, and columns 1 and 3 share the rest.
  header->setSectionsMovable(false);
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->resizeSection(0, 23);
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  header->setSectionResizeMode(2, QHeaderView::Fixed);
  header->resizeSection(2, 20);
  header->setSectionResizeMode(3, QHeaderView::Stretch);
  batch_view->setIconSize(QSize(16, 16));

  // itemChanged is emitted for changes made by code as well as by the user, so editing an item
  // inside the handler enters it again unless the signals are blocked.
  connect(batch_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { on_item_changed(item); });
  connect(batch_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { show_table_menu(p); });
  connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { show_header_menu(p); });
  connect(ui->batchReload, &QToolButton::clicked, this, [this] { refresh_batch_table(); });
  connect(ui->batchEmptyReload, &QToolButton::clicked, this, [this] { refresh_batch_table(); });
  connect(ui->batchExcluded, &QToolButton::clicked, this, [this] { show_excluded_list(); });
  // Emitted only when the index changes, so picking entry 1 while it is already current does not
  // select again.
  connect(ui->batchSelect, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index == 1) select_new_or_modified();
  });
  connect(ui->batchConversion, &QComboBox::currentIndexChanged, this, [this] { update_controls(); });
  connect(ui->name, &QLineEdit::textEdited, this, [this] { update_controls(); });
  connect(ui->offsetButton, &QToolButton::clicked, this, [this] {
    selecting_ground = !selecting_ground;
    update_controls();
  });
  connect(ui->buttonSave, &QPushButton::clicked, this, [this] { process_clicked(); });
  connect(ui->buttonCancel, &QPushButton::clicked, this, [this] { cancel_clicked(); });
  connect(ui->buttonCancelAll, &QPushButton::clicked, this, [this] {
    // Set before close(), because closing a visible QDialog leads to reject(), which can then
    // already see -3.
    state = -3;
    close();
  });

  ui->reuseLine->setProperty("line", true);
  for (QGroupBox* group : {ui->assetGroup, ui->batchGroup, ui->settingsGroup}) group->setProperty("hasTitle", true);
  build_shaders();
  // setWindowFlags hides a widget that is already visible, so this belongs before the first
  // show().
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

// Derives the save button from the current members each time, so call it after changing any of
// them. The table needs write rights, a checked entry and, in automatic mode, a name for each
// checked entry: with two checked entries, one of them unnamed, the button is off in automatic
// mode and on otherwise. The component layout needs only a name. Ground selection turns the button
// off in both. An unset "WriteRights" property reads as false.
void PcbComponentManager::update_controls() {
  bool allowed = !selecting_ground;
  if (state == -1) {
    bool any_checked = false;
    bool unnamed = false;
    const bool automatic_mode = ui->batchConversion->currentIndex() == 1;
    for (const BatchEntry& e : entries) {
      if (!e.checked) continue;
      any_checked = true;
      if (automatic_mode && e.component_name.isEmpty()) unnamed = true;
    }
    allowed = allowed && ui->assetComponentsRights->property("WriteRights").toBool() && any_checked && !unnamed;
  } else if (state >= 0) {
    allowed = allowed && !ui->name->text().isEmpty();
  } else {
    allowed = false;
  }
  ui->offsetButton->setChecked(selecting_ground);
  // The offset button is left out of this list because it is the switch that ends the ground
  // selection.
  for (QWidget* w : {static_cast<QWidget*>(ui->name), static_cast<QWidget*>(ui->attribute),
                     static_cast<QWidget*>(ui->coordinate), static_cast<QWidget*>(ui->axis),
                     static_cast<QWidget*>(ui->offset)})
    w->setEnabled(!selecting_ground);
  ui->buttonSave->setEnabled(allowed);
  // The docks are touched only in the component layout. To enable them again, this must run with
  // selecting_ground cleared while the state is still 0 or more.
  if (state >= 0) {
    if (QWidget* window = controller.main_window()) {
      for (const char* dock : {"rightDock", "topDock", "leftDock"})
        if (QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(dock))) w->setEnabled(!selecting_ground);
    }
  }
}

void PcbComponentManager::show_layout() {
  apply_layout();
  present();
  update_controls();
}

// Reads the entries, the coordinate systems and both counters, so these must be up to date before
// the call. It sets visibility and texts but leaves the enabled state to update_controls.
void PcbComponentManager::apply_layout() {
  const bool table = state == -1;
  ui->descriptionGroup->setVisible(table);
  ui->assetGroup->setVisible(table);
  ui->batchGroup->setVisible(table);
  if (table) {
    ui->batchEmptyGroup->setVisible(entries.empty());
    ui->batchFrame->setVisible(!entries.empty());
  }
  ui->settingsGroup->setTitle(table ? QStringLiteral("Default Settings") : QStringLiteral("Settings"));
  for (QWidget* w : {static_cast<QWidget*>(ui->reuseLine), static_cast<QWidget*>(ui->reuseFrame),
                     static_cast<QWidget*>(ui->defaultCoordinateFrame), static_cast<QWidget*>(ui->defaultCoordinate),
                     static_cast<QWidget*>(ui->ctiFrame), static_cast<QWidget*>(ui->cti),
                     static_cast<QWidget*>(ui->conductivesFrame), static_cast<QWidget*>(ui->conductives),
                     static_cast<QWidget*>(ui->insulativesFrame), static_cast<QWidget*>(ui->insulatives),
                     static_cast<QWidget*>(ui->insulativesCti)})
    w->setVisible(table);
  for (QWidget* w : {static_cast<QWidget*>(ui->nameLabel), static_cast<QWidget*>(ui->name),
                     static_cast<QWidget*>(ui->offsetButton)})
    w->setVisible(!table);
  ui->coordinateFrame->setVisible(!table && !coordinate_systems.empty());
  ui->coordinate->setVisible(!table && !coordinate_systems.empty());
  ui->attributeLabel->setText(table ? QStringLiteral("Attribute Name ") : QStringLiteral("Attributes "));
  if (table) {
    ui->buttonSave->setText(QStringLiteral("Process"));
  } else {
    // Checked with the name the field holds at this moment, so the name has to be filled in before
    // the layout is applied.
    const bool exists = QFileInfo::exists(component_file_path(ui->name->text()));
    ui->buttonSave->setText(exists ? QStringLiteral("Overwrite") : QStringLiteral("Save"));
  }
  ui->buttonCancel->setText(table ? QStringLiteral("Close") : QStringLiteral("Skip"));
  ui->buttonCancelAll->setVisible(!table);
  ui->process->setVisible(!table);
  if (!table)
    ui->process->setText(QStringLiteral("Process: ") + QString::number(processed_count) + QStringLiteral(" / ") +
                         QString::number(checked_count));
  // Calling an empty std::function would throw, hence the test of each callback.
  if (table)
    for (const std::function<void()>& update : directory_update_functions)
      if (update) update();
}

// Expects apply_layout to have run, since the height of the component layout depends on which
// widgets are visible.
void PcbComponentManager::present() {
  const bool table = state == -1;
  // Centred only once, so that later layout changes do not move the dialog back.
  if (first_show) {
    if (QtFactory* factory = controller.factory()) factory->CenterOnParent(this);
    first_show = false;
  }
  if (table) {
    // The component layout fixes the size, which sets minimum and maximum to the same value.
    // Without lifting these limits first, the resize to 500 by 800 would be held at the old size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    show();
    resize(500, 800);
  } else {
    show();
    setFixedWidth(500);
    setFixedHeight(sizeHint().height());
  }
}

// Asked from the options on each call and not stored here, so a newly chosen directory applies
// from the next use.
QString PcbComponentManager::source_directory() const { return controller.options().getAssetSourceDirectory(); }

QString PcbComponentManager::components_directory() const {
  return controller.options().getAssetComponentsDirectory();
}

}  // namespace quorlitex
